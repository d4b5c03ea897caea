/*
 * Invents a telephone directory from a subscriber count and a seed, and writes it as town, street,
 * subscriber and info tables. Towns and streets are built in memory first, because each subscriber
 * is placed by drawing a town by weight and then one of its streets. Subscribers and their info
 * records are then produced one at a time and handed to the table writers. One Random feeds every
 * step, so adding, removing or moving a single draw changes everything generated after it.
 * RunGenerate reads the options; GenerateDirectory checks the count, runs the generator on a
 * staging area and commits it at the end.
 */
#include "zbtool/generate.h"

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "base/fail.h"
#include "zbtool/directory_format.h"
#include "zbtool/directory_writer.h"
#include "zbtool/options.h"
#include "zbtool/progress.h"

namespace {

// xoshiro256** seeded through splitmix64: the same seed gives the same
// numbers on every platform and library version.
class Random {
 public:
  // The four words come from four different values of seed through a one-to-one mixing, so they
  // all differ. The state can then never be all zero, which the generator could not leave.
  explicit Random(std::uint64_t seed) {
    for (std::uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  // The result and t are taken from state_[1] before it changes, and each XOR relies on the ones
  // above it, so the statements must keep this order.
  std::uint64_t Next() {
    std::uint64_t result = Rotate(state_[1] * 5, 7) * 9;
    std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotate(state_[3], 45);
    return result;
  }
  // A number in [0, n). REQUIRES: n > 0.
  std::uint64_t Below(std::uint64_t n) { return (Next() >> 11) % n; }
  // True with probability perMille / 1000.
  bool Chance(std::uint64_t perMille) { return Below(1000) < perMille; }
  // N is deduced from the array, so a table can grow without other edits. An item listed twice is
  // drawn twice as often, which is how the tables below express frequency.
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  // REQUIRES: 0 < k < 64, since shifting a 64-bit value by 64 is undefined.
  static std::uint64_t Rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

// An empty prefix means the surname has none. Prefixes start with a lower-case ASCII letter, which
// the company names in WriteSubscribers rely on to capitalise them.
struct Name {
  const char* prefix;
  const char* surname;
};

// Common surnames, the more frequent ones listed twice. Accented letters are
// ISO-8859-1 bytes (the literals are split after each escape).
const Name kNames[] = {
    {"de", "Jong"}, {"", "Jansen"}, {"de", "Vries"}, {"van den", "Berg"}, {"van", "Dijk"},
    {"", "Bakker"}, {"", "Janssen"}, {"", "Visser"}, {"", "Smit"}, {"", "Meijer"},
    {"de", "Boer"}, {"", "Mulder"}, {"de", "Groot"}, {"", "Bos"}, {"", "Vos"},
    {"", "Peters"}, {"", "Hendriks"}, {"van", "Leeuwen"}, {"", "Dekker"}, {"", "Brouwer"},
    {"de", "Wit"}, {"", "Dijkstra"}, {"", "Smits"}, {"de", "Graaf"}, {"van der", "Meer"},
    {"van der", "Linden"}, {"", "Kok"}, {"", "Jacobs"}, {"de", "Haan"}, {"", "Vermeulen"},
    {"van den", "Heuvel"}, {"van der", "Veen"}, {"van den", "Broek"}, {"de", "Bruijn"},
    {"de", "Bruin"}, {"van der", "Heijden"}, {"", "Schouten"}, {"van", "Beek"},
    {"", "Willems"}, {"van", "Vliet"}, {"van de", "Ven"}, {"", "Hoekstra"}, {"", "Maas"},
    {"", "Verhoeven"}, {"", "Koster"}, {"van", "Dam"}, {"van der", "Wal"}, {"", "Prins"},
    {"", "Blom"}, {"", "Huisman"}, {"", "Peeters"}, {"de", "Vos"}, {"", "Kuipers"},
    {"van", "Wijk"}, {"", "Post"}, {"", "Kuiper"}, {"", "Veenstra"}, {"", "Kramer"},
    {"van den", "Brink"}, {"", "Scholten"}, {"van", "Wijngaarden"}, {"", "Postma"},
    {"", "Martens"}, {"", "Vink"}, {"de", "Ruiter"}, {"", "Timmermans"}, {"", "Groen"},
    {"", "Gerritsen"}, {"", "Jonker"}, {"van", "Loon"}, {"", "Boersma"},
    {"van der", "Velden"}, {"ter", "Horst"}, {"te", "Velde"}, {"in 't", "Veld"},
    {"van 't", "Hof"}, {"op de", "Beek"}, {"van", "Os"}, {"", "Claassen"},
    {"van", "Rijn"}, {"", "Evers"}, {"", "Hermans"}, {"", "Wouters"}, {"", "Hoogendoorn"},
    {"", "Kr\xF6" "ller"}, {"", "M\xFC" "ller"}, {"", "Ho\xEB" "venaar"}, {"", "Dub\xE9"},
    {"", "Citro\xEB" "n"}, {"", "Br\xFC" "ning"}, {"", "Schr\xF6" "der"}, {"", "Ni\xEB" "ns"},
    {"", "Mu\xF1" "oz"}, {"", "Gon\xE7" "alves"}, {"", "L\xE9" "vy"}, {"", "Bj\xF8" "rnsen"},
    {"", "Jansen"}, {"de", "Jong"}, {"de", "Vries"}, {"", "Bakker"}, {"", "Visser"},
};

// Repeated letters are more likely: J is 3 of the 33 characters, so about one initial in eleven.
const char* const kInitials = "AABCCDEEFGGHHIJJJKLMMMNOPPRRSTTWW";

const char* const kTrades[] = {
    "Bakkerij",        "Autobedrijf",   "Installatiebedrijf", "Drukkerij",
    "Huisartsenpraktijk", "Tandartspraktijk", "Schildersbedrijf", "Bloemenhandel",
    "Caf\xE9",         "Slagerij",      "Kapsalon",           "Advocatenkantoor",
    "Loodgietersbedrijf", "Rijschool",  "Transportbedrijf",   "Makelaardij",
};
// Each form brings its own leading space. Two of the six are empty, so a third of the companies
// show no legal form.
const char* const kLegalForms[] = {"", "", " B.V.", " V.O.F.", " & Zn.", " N.V."};

const char* const kTownStarts[] = {
    "Amster", "Rotter", "Zwol", "Gro", "Leeu", "Eind", "Apel", "Hoog", "Laag", "Nieuw",
    "Oost", "West", "Zuid", "Noord", "Berg", "Broek", "Hol", "Mid", "Wester", "Ooster",
    "Elst", "Vaas", "Bus", "Har", "Hen", "Ter", "Loch", "Dron", "Win", "Wad", "Ede",
    "Doe", "Velp", "Ruur", "Oss", "Mep", "Kol", "Assen", "Rijs", "Vlaar", "Heer", "Zeven",
    "Maar", "Sneek", "Bolsward", "Dokkum", "Franeker", "Harder", "Kampen", "Breda",
};
// The last ending is empty, so a start such as "Kampen" can be a town name by itself.
const char* const kTownEnds[] = {
    "dam", "dijk", "hoven", "wijk", "veen", "horst", "broek", "woude", "kerk", "loo",
    "sum", "um", "ingen", "drecht", "meer", "zijl", "burg", "en", "rode", "ster",
    "haven", "wolde", "voort", "beek", "lo", "mond", "hem", "zand", "gein", "",
};
const char* const kTownTails[] = {
    " aan den IJssel", " aan de Vecht", " aan Zee", " aan de Maas", " op Zoom", " bij Nijmegen",
};

const char* const kStreetStarts[] = {
    "Kerk", "Dorps", "Molen", "School", "Stations", "Markt", "Nieuwe", "Oude", "Hoog",
    "Wilhelmina", "Juliana", "Beatrix", "Oranje", "Prins Hendrik", "Emma", "Linden",
    "Eiken", "Beuken", "Berken", "Iepen", "Kastanje", "Rozen", "Tulpen", "Narcissen",
    "Sporen", "Haven", "Dijk", "Polder", "Veld", "Bos", "Heide", "Akker", "Weide",
    "Vondel", "Rembrandt", "Vermeer", "Van Gogh", "Erasmus", "Spinoza", "Thorbecke",
    "Cr\xE8" "vecoeur", "Ren\xE9" " Descartes", "H\xE9" "l\xE8" "ne Swarth", "Zo\xEB",
    "Koning", "Burgemeester Visser", "Dokter Schaep", "Meester Van Dam", "Pastoor Smits",
};
// The repeats make "straat" 3 of 18 picks, or one street in six.
const char* const kStreetEnds[] = {
    "straat", "straat", "straat", "weg", "weg", "laan", "laan", "plein", "singel",
    "gracht", "dijk", "kade", "pad", "hof", "steeg", "dreef", "erf", "park",
};

const char* const kPostfixes[] = {"A", "B", "C", "a", "b", "-1", "-2", "-3", "bis",
                                  "hs", "I", "II", "III", "rood", "zw", "bg"};

const char* const kRemarks[] = {
    "na 18.00 uur",
    "alleen voor spoedgevallen",
    "g\xE9\xE9" "n colportage",
    "spreekuur ma t/m vr 8.00-9.00 uur",
    "priv\xE9",
    "zaak",
    "werkplaats",
    "b.g.g.",
    "b.g.g. buren",
    "praktijk",
    "ook 's avonds bereikbaar",
    "na de pieptoon inspreken",
    "Caf\xE9 en zaal",
    "vakantieadres",
};
const char* const kOtherNumberRemarks[] = {
    "b.g.g.", "b.g.g. buren", "zie ook", "praktijk", "zaak", "waarneming",
};

// MakeTowns hands these out by index, so they must be distinct.
const char* const kThreeDigitAreas[] = {
    "010", "013", "015", "020", "023", "024", "026", "030", "033", "035", "036", "038",
    "040", "043", "045", "046", "050", "053", "055", "058", "070", "071", "072", "073",
    "074", "075", "076", "077", "078", "079",
};

// Looks only at the first three characters, so it takes a bare area code as well as a whole phone
// number.
bool StartsWithThreeDigitArea(const std::string& code) {
  for (const char* area : kThreeDigitAreas) {
    if (code.compare(0, 3, area) == 0) return true;
  }
  return false;
}

// The id is unique only within its town. letterStart is an index into the generator's letters_,
// the pair that the lowest house numbers get.
struct Street {
  std::uint32_t id;
  std::string name;
  std::string postalDigits;
  std::uint32_t letterStart;
  std::uint32_t length;  // highest house number
};

// Several towns can share an areaCode. The weight sets both the town's share of the streets and
// its chance of being drawn for a subscriber.
struct Town {
  std::uint32_t id;
  std::string name;
  std::string areaCode;
  std::uint64_t weight;
  std::vector<Street> streets;
};

// Postal-code letter pairs (the letters F, I, O, Q, U and Y are not used,
// nor SA, SD and SS).
std::vector<std::string> PostalLetters() {
  // 20 letters give 400 pairs, less the three skipped below: 397.
  const char letters[] = "ABCDEGHJKLMNPRSTVWXZ";
  std::vector<std::string> pairs;
  for (const char* a = letters; *a != '\0'; ++a) {
    for (const char* b = letters; *b != '\0'; ++b) {
      if (*a == 'S' && (*b == 'A' || *b == 'D' || *b == 'S')) continue;
      pairs.push_back(std::string{*a, *b});
    }
  }
  return pairs;
}

// Holds the towns and streets in memory for the whole run, while subscribers are written as they
// are drawn. REQUIRES: subscribers from 1 to 9999999, which GenerateDirectory checks.
class DirectoryGenerator {
 public:
  DirectoryGenerator(std::uint64_t subscribers, std::uint64_t seed)
      : subscribers_(subscribers), random_(seed), letters_(PostalLetters()) {}

  // MakeStreets needs the weights from MakeTowns, and WriteSubscribers needs both. Writing towns
  // and streets draws no random numbers; the other steps do, so their order also decides the
  // output.
  void Run(StagingArea& staging, std::size_t sortMemory) {
    MakeTowns();
    MakeStreets();
    WriteTowns(staging, sortMemory);
    WriteStreets(staging, sortMemory);
    WriteSubscribers(staging, sortMemory);
  }

 private:
  std::uint64_t TownCount() const {
    // 100000 subscribers give 250 towns; below 8000 the minimum of 20 applies, and from 1000000
    // the maximum of 2500.
    return std::clamp<std::uint64_t>(subscribers_ / 400, 20, 2500);
  }
  std::uint64_t StreetCount() const {
    return std::clamp<std::uint64_t>(subscribers_ / 100, 100, 60000);
  }

  // Draws until a name is new. The 50 starts and 30 ends make at most 1500 plain names, fewer than
  // the 2500 towns possible, so the prefixes and tails are also needed for the loop to end.
  std::string TownName(std::set<std::string>* used) {
    for (;;) {
      std::string name;
      std::uint64_t form = random_.Below(100);
      if (form < 4) name = "'s-";
      if (form >= 4 && form < 9) name = "Sint ";
      if (form >= 9 && form < 13) name = random_.Chance(500) ? "Nieuw-" : "Oud-";
      name += random_.Pick(kTownStarts);
      name += random_.Pick(kTownEnds);
      if (random_.Chance(30)) name += random_.Pick(kTownTails);
      if (random_.Chance(10)) name += " (Gld)";
      if (used->insert(name).second) return name;
    }
  }

  void MakeTowns() {
    std::set<std::string> used;
    std::uint64_t count = TownCount();
    std::uint32_t id = 0;
    // About twelve towns share an area code: 250 towns give 20 regions.
    std::uint64_t regions = std::max<std::uint64_t>(1, count / 12);
    std::vector<std::string> regionCodes;
    std::set<std::string> usedCodes;
    for (std::uint64_t r = 0; r < regions; ++r) {
      std::string code;
      if (r < std::size(kThreeDigitAreas) && random_.Chance(700)) {
        code = kThreeDigitAreas[r];
      }
      // An empty code means that none has been accepted yet, and it is never inserted. At most 208
      // regions are needed and 269 four-digit codes pass the test below, so the search ends.
      while (code.empty() || !usedCodes.insert(code).second) {
        code.assign(1, '0');
        code += std::to_string(111 + random_.Below(488));
        // "0131" is refused because it starts with "013". WriteInfo later recovers the length of
        // an area code from the phone number alone, which works only if no four-digit code begins
        // with a three-digit one.
        if (code.find('0', 1) != std::string::npos || StartsWithThreeDigitArea(code)) code.clear();
      }
      regionCodes.push_back(code);
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      Town town;
      // Ids rise by 1 to 30, so they are unique and ascending but have gaps.
      id += 1 + static_cast<std::uint32_t>(random_.Below(30));
      town.id = id;
      town.name = TownName(&used);
      // Spreads the regions evenly over consecutive towns: with 250 towns and 20 regions, towns 0
      // to 12 get region 0 and town 13 gets region 1.
      town.areaCode = regionCodes[i * regions / count];
      // A few large towns, many small ones.
      town.weight = 1 + 200000 / (1 + random_.Below(2000)) + random_.Below(100);
      towns_.push_back(std::move(town));
    }
    // Running totals for the weighted draw in WriteSubscribers: weights 5, 3 and 2 become 5, 8 and
    // 10.
    std::uint64_t cumulative = 0;
    for (const Town& town : towns_) {
      cumulative += town.weight;
      townCumulative_.push_back(cumulative);
    }
  }

  void MakeStreets() {
    std::uint64_t total = StreetCount();
    std::uint64_t weightSum = townCumulative_.back();
    std::uint32_t postal = 1000;
    for (Town& town : towns_) {
      // The town's share by weight, rounded down, but at least one street, because
      // WriteSubscribers draws from the list and could not draw from an empty one.
      std::uint64_t count = std::max<std::uint64_t>(1, total * town.weight / weightSum);
      // StreetId has 4 digits; ids advance by at most 3.
      count = std::min<std::uint64_t>(count, 3000);
      std::set<std::string> used;
      // Ids start again in each town, so a street is identified only by town id and street id
      // together.
      std::uint32_t streetId = 0;
      for (std::uint64_t s = 0; s < count; ++s) {
        Street street;
        streetId += 1 + static_cast<std::uint32_t>(random_.Below(3));
        street.id = streetId;
        // There are fewer than 700 plain names for up to 3000 streets in a town. From the fifth
        // try the attempt number is added, as in "Kerkstraat 4", and since it keeps rising an
        // unused name is found.
        for (int attempt = 0;; ++attempt) {
          street.name = random_.Pick(kStreetStarts);
          street.name += random_.Pick(kStreetEnds);
          if (attempt > 3) {
            street.name += ' ';
            street.name += std::to_string(attempt);
          }
          if (used.insert(street.name).second) break;
        }
        // Keeps the digits at four, from 1000 to 9999. After a wrap they are used again by later
        // streets.
        if (postal > 9999) postal = 1000;
        street.postalDigits = std::to_string(postal);
        // Most streets leave the number as it is, so neighbouring streets often share their
        // digits; the step after this loop gives the next town new ones.
        if (random_.Chance(300)) ++postal;
        street.letterStart = static_cast<std::uint32_t>(random_.Below(letters_.size()));
        // One street in ten may have numbers up to 2004, the others up to 254. The shortest ends
        // at 5, so there is always a house to draw.
        street.length = 5 + static_cast<std::uint32_t>(random_.Below(random_.Chance(100) ? 2000 : 250));
        town.streets.push_back(std::move(street));
      }
      ++postal;
    }
  }

  void WriteTowns(StagingArea& staging, std::size_t sortMemory) {
    TableWriter writer(DirectoryTable::kTown, staging, sortMemory);
    std::string record;
    for (const Town& town : towns_) {
      // Fields are separated by tabs in a fixed order, and none of the name tables contains a tab.
      record = std::to_string(town.id) + "\t" + town.name;
      writer.Write(record);
    }
    writer.Finish();
  }

  void WriteStreets(StagingArea& staging, std::size_t sortMemory) {
    TableWriter writer(DirectoryTable::kStreet, staging, sortMemory);
    std::string record;
    for (const Town& town : towns_) {
      for (const Street& street : town.streets) {
        // The street id comes first and the town id second; the id alone would be ambiguous.
        record = std::to_string(street.id) + "\t" + std::to_string(town.id) + "\t" + street.name;
        writer.Write(record);
      }
    }
    writer.Finish();
  }

  std::string Digits(std::uint64_t count) {
    std::string digits;
    for (std::uint64_t i = 0; i < count; ++i) {
      digits.push_back(static_cast<char>('0' + random_.Below(10)));
    }
    // A leading 0 is replaced by an even draw from 1 to 9, so the part after the area code never
    // starts with 0.
    if (digits[0] == '0') digits[0] = static_cast<char>('1' + random_.Below(9));
    return digits;
  }

  std::string Initials() {
    std::string initials;
    // Three in ten people may have up to four initials, the rest at most two.
    std::uint64_t count = 1 + random_.Below(random_.Chance(300) ? 4 : 2);
    for (std::uint64_t i = 0; i < count; ++i) {
      // Now and then an initial is written with two letters.
      if (random_.Chance(15)) {
        initials += random_.Chance(500) ? "Th." : "IJ.";
      } else {
        initials.push_back(kInitials[random_.Below(std::strlen(kInitials))]);
        initials.push_back('.');
      }
    }
    return initials;
  }

  // A subscriber's number, its area-code length and its number type.
  void Number(const Town& town, bool company, std::string* phone, std::string* areaLength,
              std::string* type) {
    // One draw decides the kind. For a company 0-19 is an 0800 number, 20-39 an 0900 number, 40-89
    // mobile, 90-129 type "f" and the rest "t"; for a person 0-89 is mobile and the rest "t".
    // Mobile and area numbers have 10 digits in all: a three-digit code gets 7 more, a four-digit
    // one 6.
    std::uint64_t kind = random_.Below(1000);
    if (company && kind < 40) {
      *phone = (kind < 20 ? "0800" : "0900") + Digits(7);
      *areaLength = "4";
      *type = kind < 20 ? "g" : "b";
    } else if (kind < 90) {
      *phone = "06" + Digits(8);
      *areaLength = "2";
      *type = "m";
    } else {
      *phone = town.areaCode + Digits(10 - town.areaCode.size());
      *areaLength = std::to_string(town.areaCode.size());
      *type = company && kind < 130 ? "f" : "t";
    }
  }

  void WriteSubscribers(StagingArea& staging, std::size_t sortMemory) {
    TableWriter subscribers(DirectoryTable::kSubscriber, staging, sortMemory);
    TableWriter infos(DirectoryTable::kInfo, staging, sortMemory);
    subscribers.ExpectRows(subscribers_);
    // Unused ids above the subscriber count. The subtraction and the division below depend on the
    // count being from 1 to 9999999.
    std::uint64_t room = 9999999 - subscribers_;
    // The chance per thousand of skipping an id, at most 200 and chosen to use about half the
    // room. For 9000000 subscribers the room is 999999, which gives 55: some 495000 ids skipped,
    // well inside the limit.
    std::uint64_t gapPerMille = std::min<std::uint64_t>(200, room * 1000 / subscribers_ / 2);
    // A sample of up to 1024 numbers already given out, from which WriteInfo takes another
    // subscriber's number.
    std::vector<std::string> recentPhones;
    std::string record;
    std::uint64_t id = 0;

    // Declared outside the loop because a shared record keeps the values of the record before it:
    // phone, address, type and overrides.
    std::string phone, areaLength, type, postfix, postal, surname, initials, prefix, company;
    std::string townOverride, streetOverride;
    std::uint32_t townId = 0, streetId = 0, house = 0;
    for (std::uint64_t n = 0; n < subscribers_; ++n) {
      id += 1 + (random_.Chance(gapPerMille) ? 1 : 0);
      // The first subscriber has no predecessor to share with, so n > 0 must hold. Shared records
      // can follow each other, which makes larger households.
      bool shared = n > 0 && random_.Chance(30);
      if (!shared) {
        // Finds the first running total above the draw. With totals 5, 8 and 10, draws 0-4 pick
        // town 0, 5-7 town 1 and 8-9 town 2, in proportion to the weights.
        const Town& town = towns_[static_cast<std::size_t>(
            std::upper_bound(townCumulative_.begin(), townCumulative_.end(),
                             random_.Below(townCumulative_.back())) -
            townCumulative_.begin())];
        const Street& street = town.streets[random_.Below(town.streets.size())];
        townId = town.id;
        streetId = street.id;
        house = 1 + static_cast<std::uint32_t>(random_.Below(street.length));
        postfix = random_.Chance(50) ? random_.Pick(kPostfixes) : "";
        // The letters move to the next pair every 40 house numbers and wrap at the end of the
        // list: with letterStart 396, house 39 gets the last pair and house 40 the first.
        postal = street.postalDigits +
                 letters_[(street.letterStart + house / 40) % letters_.size()];
        bool isCompany = random_.Chance(70);
        const Name& name = random_.Pick(kNames);
        surname = name.surname;
        prefix = name.prefix;
        if (isCompany) {
          initials.clear();
          // The prefix gets a capital inside a company name: "van den" and "Berg" become "Bakkerij
          // Van den Berg B.V.".
          company = std::string(random_.Pick(kTrades)) + " " +
                    (prefix.empty() ? "" : (char)(prefix[0] - 'a' + 'A') + prefix.substr(1) + " ") +
                    surname + random_.Pick(kLegalForms);
        } else {
          initials = Initials();
          company.clear();
        }
        Number(town, isCompany, &phone, &areaLength, &type);
        // One record in 200 carries its own town text, and below three in 1000 a "Postbus" as
        // street text; the ids of the drawn town and street stay in the record.
        townOverride = random_.Chance(5) ? "Buurtschap " + std::string(random_.Pick(kTownStarts)) +
                                               random_.Pick(kTownEnds)
                                         : "";
        streetOverride = random_.Chance(3) ? "Postbus " + std::to_string(1 + random_.Below(9999))
                                           : "";
      } else {
        // Another member of the household, listed with the same number.
        const Name& name = random_.Pick(kNames);
        surname = name.surname;
        prefix = name.prefix;
        initials = Initials();
        company.clear();
      }
      if (house == 0) house = 1;
      // Fifteen fields; an empty one still gets its tab, so that the later fields keep their
      // positions.
      record = std::to_string(id) + "\t" + phone + "\t" + areaLength + "\t" +
               std::to_string(townId) + "\t" + std::to_string(streetId) + "\t" +
               std::to_string(house) + "\t" + postfix + "\t" + postal + "\t" + surname + "\t" +
               initials + "\t" + prefix + "\t" + company + "\t" + type + "\t" + townOverride +
               "\t" + streetOverride;
      subscribers.Write(record);

      // 27% of the subscribers get info lines: of these 80% get one, 15% two and 5% three. That
      // averages 1.25 lines, or about 0.34 per subscriber.
      if (random_.Chance(270)) {
        std::uint64_t lines = random_.Chance(800) ? 1 : (random_.Chance(750) ? 2 : 3);
        for (std::uint64_t line = 1; line <= lines; ++line) {
          WriteInfo(&infos, id, line, phone, areaLength, recentPhones);
        }
      }
      // Done after the info lines, so that a newly drawn number is not yet in the sample when its
      // own lines are written. Once full, the sample replaces a random entry and so drifts towards
      // later numbers.
      if (recentPhones.size() < 1024) {
        recentPhones.push_back(phone);
      } else {
        recentPhones[random_.Below(recentPhones.size())] = phone;
      }
    }
    subscribers.Finish();
    infos.Finish();
  }

  // One draw picks the kind of line: 35% a fax number, 30% a mobile number, 20% a remark without a
  // number and 15% a number from recentPhones. infoId counts from 1 within each subscriber.
  void WriteInfo(TableWriter* infos, std::uint64_t id, std::uint64_t infoId,
                 const std::string& ownPhone, const std::string& ownAreaLength,
                 const std::vector<std::string>& recentPhones) {
    std::string phone, areaLength, remarks;
    std::uint64_t kind = random_.Below(100);
    std::uint64_t areaSize = std::stoul(ownAreaLength.empty() ? "3" : ownAreaLength);
    if (areaSize < 3 || areaSize > 4) areaSize = 3;
    if (kind < 35) {
      // A fax number takes the subscriber's own area code. A mobile number has none, so "020"
      // stands in for it.
      std::string area = ownPhone.size() >= 10 && ownAreaLength != "2" ? ownPhone.substr(0, areaSize)
                                                                        : "020";
      areaSize = area.size();
      phone = area + Digits(10 - areaSize);
      areaLength = std::to_string(areaSize);
      remarks = random_.Chance(800) ? "fax" : "fax praktijk";
    } else if (kind < 65) {
      phone = "06" + Digits(8);
      areaLength = "2";
      remarks = random_.Chance(850) ? "mobiele telefoon" : "mobiele telefoon (alleen sms)";
    } else if (kind < 85 || recentPhones.empty()) {
      remarks = random_.Pick(kRemarks);
    } else {
      // A number that is another subscriber's own.
      phone = recentPhones[random_.Below(recentPhones.size())];
      // The sample holds only the numbers, so the length is read from the digits: "06" gives 2, a
      // listed area 3, and anything else 4, which covers 0800, 0900 and the four-digit regions.
      areaLength = phone.compare(0, 2, "06") == 0 ? "2" : (StartsWithThreeDigitArea(phone) ? "3" : "4");
      remarks = random_.Pick(kOtherNumberRemarks);
    }
    std::string record = std::to_string(id) + "\t" + std::to_string(infoId) + "\t" + phone +
                         "\t" + areaLength + "\t" + remarks;
    infos->Write(record);
  }

  std::uint64_t subscribers_;
  Random random_;
  std::vector<std::string> letters_;
  std::vector<Town> towns_;
  // Entry i is the sum of the weights of towns 0 to i, so towns_ must not be reordered once this
  // is filled.
  std::vector<std::uint64_t> townCumulative_;
};

const char kGenerateUsage[] =
    "usage: zbtool generate --subscribers N [--seed S] [--sort-memory MIB] [--quiet] DEST\n"
    "  Writes a synthetic directory of N subscribers (at most 9999999), with its\n"
    "  index files, to DEST. The same N and seed give the same bytes.\n"
    "  --seed S            seed of the generator (default 1)\n"
    "  --sort-memory MIB   memory for each sort, in MiB (default 192)\n"
    "  --quiet             no progress line on standard error\n";

}  // namespace

std::string GenerateDirectory(std::uint64_t subscribers, std::uint64_t seed,
                              const std::string& dest, std::size_t sortMemory) {
  // Checked before the staging area is created. Zero would be a divisor in WriteSubscribers, and a
  // count above the limit would make its unsigned room wrap around.
  if (subscribers == 0 || subscribers > 9999999) {
    Fail(false, "the number of subscribers must be from 1 to 9999999, not %llu",
         static_cast<unsigned long long>(subscribers));
  }
  StagingArea staging(dest);
  DirectoryGenerator generator(subscribers, seed);
  generator.Run(staging, sortMemory);
  // Reached only when all four tables are finished; an exception from Run skips it.
  staging.Commit();
  return staging.Summary();
}

int RunGenerate(int argc, char** argv) {
  OptionParser options(
      argc, argv, "generate", kGenerateUsage,
      {{"subscribers", true}, {"seed", true}, {"sort-memory", true}, {"quiet", false}});
  std::uint64_t subscribers = 0;
  // Tells a missing option from an explicit 0, which GenerateDirectory refuses with its own
  // message.
  bool haveSubscribers = false;
  std::uint64_t seed = 1;
  std::size_t sortMemory = kDefaultSortMemory;
  while (options.NextOption()) {
    if (options.Is("--subscribers")) {
      subscribers = options.UnsignedValue();
      haveSubscribers = true;
    } else if (options.Is("--seed")) {
      seed = options.UnsignedValue();
    } else if (options.Is("--sort-memory")) {
      // MiB to bytes: 192 becomes 201326592.
      sortMemory = options.SizeValue() << 20;
    } else if (options.Is("--quiet")) {
      SetProgressLinesWanted(false);
    } else {
      options.Unknown();
    }
  }
  // Comes before the checks for required arguments, so that --help works without them.
  if (options.HelpAsked()) return options.ShowHelp();
  if (!haveSubscribers) Fail(false, "missing --subscribers (see \"zbtool generate --help\")");
  std::string dest = options.Operand("DEST");
  options.NoMoreOperands();
  std::string summary = GenerateDirectory(subscribers, seed, dest, sortMemory);
  std::printf("%s\n", summary.c_str());
  return 0;
}
