-- wrk script of bench/web_rate_limit.sh: lookups by number, as
-- web_numbers.lua makes them, each request from another of CLIENTS
-- visitors behind a proxy: an X-Forwarded-For of its own, the visitors of
-- each wrk thread apart from those of the others.
--
--     wrk ... -s web_forwarded.lua URL -- PATH_PREFIX NUMBERS_FILE WRK_THREADS CLIENTS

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
  clients = math.max(1, math.floor((tonumber(args[4]) or 1) / threads))
  next_index = math.floor((thread_number or 0) * #numbers / threads) % #numbers
  next_client = 0
  base = (thread_number or 0) * clients
end

function request()
  next_index = next_index % #numbers + 1
  next_client = (next_client + 1) % clients
  local n = base + next_client
  -- 10.x.y.z: a visitor's address as the proxy writes it, never dialled.
  local forwarded = string.format("10.%d.%d.%d", math.floor(n / 65536) % 256,
                                  math.floor(n / 256) % 256, n % 256)
  return wrk.format("GET", prefix .. numbers[next_index], {["X-Forwarded-For"] = forwarded})
end
