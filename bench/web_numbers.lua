-- wrk script of bench/web.sh: every request asks for another number of a
-- list, so that no one answer is asked for over and over.
--
--     wrk ... -s web_numbers.lua URL -- PATH_PREFIX NUMBERS_FILE WRK_THREADS
--
-- PATH_PREFIX is the request path the number is appended to
-- ("/api/search?phone="); NUMBERS_FILE holds one number a line. Each wrk
-- thread starts at its own share of the list and walks it in order,
-- wrapping around at the end.

local made = 0

function setup(thread)
  thread:set("thread_number", made)
  made = made + 1
end

function init(args)
  prefix = args[1]
  numbers = {}
  for line in io.lines(args[2]) do
    if line ~= "" then
      numbers[#numbers + 1] = line
    end
  end
  if #numbers == 0 then
    error("no numbers in " .. args[2])
  end
  local threads = tonumber(args[3]) or 1
  next_index = math.floor((thread_number or 0) * #numbers / threads) % #numbers
end

function request()
  next_index = next_index % #numbers + 1
  return wrk.format("GET", prefix .. numbers[next_index])
end
