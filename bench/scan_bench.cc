// Speed of the text storage on a large generated subscriber file: a full
// scan (a search by surname alone) against `wc -l` on the same file in the
// same run, and lookups by SubscriberId (sorted search) and by phone (index).
//
//   scan_bench [records [rounds [lookups]]]
//       run in a scratch directory; writes subscriber.txt and subphone.idx
//       there when they are missing. Defaults: 4000000 records, 3 rounds of
//       wc -l and scan, 20000 lookups of each kind (0 skips them).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/fail.h"
#include "table/schemas.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string PhoneOf(long id) {
  char text[16];
  std::snprintf(text, sizeof text, "0%ld", 100000000 + (id * 7919) % 899999999);
  return text;
}

// Subscribers with ids 1..records in order, realistic field lengths, and an
// index on Phone.
void Generate(long records) {
  std::mt19937 random(42);
  static const char* kSurnames[] = {"Jansen", "de Vries", "van den Berg", "Bakker", "Visser",
                                    "Smit", "Meijer", "de Boer", "Mulder", "de Groot"};
  static const char* kStreets[] = {"Kerkstraat", "Dorpsstraat", "Molenweg", ""};
  std::ofstream out("subscriber.txt", std::ios::binary | std::ios::trunc);
  std::vector<std::pair<std::string, long long>> index;
  index.reserve(static_cast<std::size_t>(records));
  std::string line;
  long long offset = 0;
  for (long id = 1; id <= records; ++id) {
    std::string phone = PhoneOf(id);
    auto field = [&line](const std::string& text) {
      line.append(text);
      line.push_back('\t');
    };
    line.clear();
    field(std::to_string(id));
    field(phone);
    field("3");
    field(std::to_string(random() % 3000 + 1));
    field(std::to_string(random() % 9000 + 1));
    field(std::to_string(random() % 300 + 1));
    field("");
    field(std::to_string(1000 + random() % 9000).append("AB"));
    field(std::string(kSurnames[random() % 10]).append(std::to_string(random() % 5000)));
    field("J.P.");
    field("");
    field(random() % 10 == 0 ? "Garage BV" : "");
    field("t");
    field("");
    line.append(kStreets[random() % 4]);
    line.append("\r\n");
    out << line;
    index.emplace_back(phone, offset);
    offset += static_cast<long long>(line.size());
  }
  std::stable_sort(index.begin(), index.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::ofstream idx("subphone.idx", std::ios::binary | std::ios::trunc);
  for (const auto& [key, at] : index) idx << key << '\t' << at << "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 4000000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  int lookups = argc > 3 ? std::atoi(argv[3]) : 20000;
  try {
    if (!std::filesystem::exists("subscriber.txt") || !std::filesystem::exists("subphone.idx")) {
      auto start = std::chrono::steady_clock::now();
      Generate(records);
      std::printf("generated %ld records in %.1f s\n", records, Seconds(start));
    }
    double megabytes = static_cast<double>(std::filesystem::file_size("subscriber.txt")) / 1e6;
    std::printf("subscriber.txt: %.1f MB\n", megabytes);

    double bestWc = 1e9, bestScan = 1e9;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      if (std::system("wc -l subscriber.txt > /dev/null") != 0) return 1;
      double wc = Seconds(start);

      start = std::chrono::steady_clock::now();
      SubscriberTable table;
      table.Open("r");
      table.SetFilter("Nobody", subscriber_field::kSurname);
      long hits = 0;
      while (table.Next()) ++hits;
      double scan = Seconds(start);
      std::printf("round %d: wc -l %.3f s (%.0f MB/s), scan %.3f s (%.0f MB/s), %ld hits\n",
                  round, wc, megabytes / wc, scan, megabytes / scan, hits);
      bestWc = std::min(bestWc, wc);
      bestScan = std::min(bestScan, scan);
    }
    // The machine's load varies; the best round shows what the code can do.
    if (rounds > 0) {
      std::printf("best of %d: wc -l %.0f MB/s, scan %.0f MB/s (%.0f%% of wc -l)\n", rounds,
                  megabytes / bestWc, megabytes / bestScan, 100.0 * bestWc / bestScan);
    }

    // Lookups: the sorted search on SubscriberId and the phone index.
    if (lookups <= 0) return 0;
    long count = records;
    std::mt19937 random(7);
    const int kLookups = lookups;
    SubscriberTable table;
    table.Open("r");
    auto start = std::chrono::steady_clock::now();
    long found = 0;
    for (int i = 0; i < kLookups; ++i) {
      table.SetNumberFilter(static_cast<std::int32_t>(random() % count + 1),
                            subscriber_field::kSubscriberId);
      found += table.Next() ? 1 : 0;
    }
    double sorted = Seconds(start);
    start = std::chrono::steady_clock::now();
    table.ClearFilters();
    for (int i = 0; i < kLookups; ++i) {
      table.SetFilter(PhoneOf(static_cast<long>(random() % count + 1)).c_str(),
                      subscriber_field::kPhone);
      found += table.Next() ? 1 : 0;
    }
    double indexed = Seconds(start);
    std::printf("%d lookups by SubscriberId: %.1f us each; %d by phone index: %.1f us each; "
                "%ld found\n",
                kLookups, sorted / kLookups * 1e6, kLookups, indexed / kLookups * 1e6, found);
  } catch (const FatalError& error) {
    std::fprintf(stderr, "%s\n", error.Text());
    return 1;
  }
  return 0;
}
