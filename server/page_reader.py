"""The search page read back as its tests compare it: each listing of its
list as the rows of the extended export (-,,), its count line, the alert
box, the notices, the links and the form's inputs and labels; and what the
page is to show for an export's rows and a count."""
import html.parser

# A number's display type in the words the page shows; an empty code shows
# no word, and a code without a word shows as it is.
TYPE_WORDS = {" ": "telefoon", "f": "fax", "m": "mobiel", "x": "telex", "p": "persoonlijk",
              "g": "gratis", "t": "tarief"}
TYPE_CODES = {word: code for code, word in TYPE_WORDS.items()}

# The classes of the elements that hold a listing's fields, in the
# export's order of columns.
LISTING_FIELDS = ["soort", "netnummer", "abonneenummer", "voorletters", "achternaam", "bedrijf",
                  "straat", "huisnummer", "postcode", "woonplaats"]
EXTRA_FIELDS = ["soort", "netnummer", "abonneenummer", "opmerking"]

# The most listings the page counts; past it the count says "meer dan".
COUNT_BOUND = 1000


class PageReader(html.parser.HTMLParser):
    """What the tests look at in the page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = None
        self.inputs, self.label_for, self.metas, self.scripts = [], set(), {}, []
        self.alerts, self.links, self.notices, self.images = [], [], [], []
        self.count = None
        # Each listing: {"fields": {class: text}, "tel": (link text, href),
        # "card": href, "extra": [{"fields": ..., "tel": ...}]}.
        self.listings = []
        self.ids, self.headings = [], []
        self._label_depth = 0
        self._sinks = []        # (tag, list to append to, key) while their text is read
        self._list_depth = 0    # open <ol class="vermeldingen"> elements and lists in it
        self._in_extra = False
        self._current = None    # the listing or the extra line whose fields are read

    def _read_text(self, tag, target, key):
        target[key] = ""
        self._sinks.append((tag, target, key))

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if "id" in a:
            self.ids.append(a["id"])
        if tag == "title":
            self._read_text(tag, self.__dict__, "title")
        elif tag == "label":
            self._label_depth += 1
            if "for" in a:
                self.label_for.add(a["for"])
        elif tag in ("input", "select", "textarea", "button"):
            self.inputs.append(dict(a, tag=tag, in_label=self._label_depth > 0))
        elif tag == "meta" and "name" in a:
            self.metas[a["name"]] = a.get("content")
        elif tag == "script":
            self.scripts.append(a)
        elif tag == "img":
            self.images.append(a)
        elif tag in ("h1", "h2", "h3"):
            self.headings.append([tag, a.get("id"), ""])
            self._read_text(tag, self.headings[-1], 2)
        elif tag == "ol" and "vermeldingen" in classes:
            self._list_depth = 1
        elif tag in ("ol", "ul") and self._list_depth:
            self._list_depth += 1
            self._in_extra = "extra" in classes
        elif tag == "li" and self._list_depth == 1:
            self._current = {"fields": {}, "tel": None, "card": None, "extra": []}
            self.listings.append(self._current)
        elif tag == "li" and self._list_depth == 2 and self._in_extra:
            self._current = {"fields": {}, "tel": None}
            self.listings[-1]["extra"].append(self._current)
        elif tag == "span" and self._current is not None and classes and \
                classes[0] in LISTING_FIELDS + EXTRA_FIELDS:
            self._read_text(tag, self._current["fields"], classes[0])
        elif tag == "p" and a.get("role") == "alert":
            self.alerts.append("")
            self._read_text(tag, self.alerts, len(self.alerts) - 1)
        elif tag == "p" and "aantal" in classes:
            self._read_text(tag, self.__dict__, "count")
        elif tag == "p" and "melding" in classes:
            self.notices.append("")
            self._read_text(tag, self.notices, len(self.notices) - 1)
        elif tag == "a":
            href = a.get("href")
            self.links.append([href, "", a])
            self._read_text(tag, self.links[-1], 1)
            if self._current is not None and href and href.startswith("tel:"):
                self._current["tel"] = self.links[-1]
            elif self._current is not None and "card" in self._current:
                self.listings[-1]["card"] = self.links[-1]

    def handle_endtag(self, tag):
        if self._sinks and self._sinks[-1][0] == tag:
            self._sinks.pop()
        if tag == "label":
            self._label_depth -= 1
        elif tag in ("ol", "ul") and self._list_depth:
            self._list_depth -= 1
            if self._list_depth == 1:
                self._in_extra = False
                self._current = self.listings[-1]
        elif tag == "li" and self._list_depth == 1:
            self._current = None
        elif tag == "li" and self._list_depth == 2:
            self._current = self.listings[-1]

    def handle_data(self, data):
        for _, target, key in self._sinks:
            target[key] += data

    def rows(self):
        """The listings as the extended export's rows: each listing's row,
        its type in the export's code, then a row for each extra line."""
        rows = []
        for listing in self.listings:
            fields = listing["fields"]
            row = [fields.get(name, "") for name in LISTING_FIELDS]
            row[0] = TYPE_CODES.get(row[0], row[0])
            rows.append(row)
            for extra in listing["extra"]:
                f = extra["fields"]
                rows.append(["i", f.get("netnummer", ""), f.get("abonneenummer", ""), "",
                             f.get("opmerking", "")] + [""] * 5)
        return rows


def read_page(body):
    """The page's body bytes read with PageReader."""
    reader = PageReader()
    reader.feed(body.decode("utf-8"))
    reader.close()
    return reader


def as_shown(rows):
    """The export's rows as the page shows them: the house number left out
    when it is 0 (a postbus) or there is no street, as the listing's street
    line has it."""
    shown = []
    for row in rows:
        row = list(row)
        if row[0] != "i" and (not row[6] or row[7].split(" ")[0] == "0"):
            row[7] = ""
        shown.append(row)
    return shown


def grouped(n):
    """n with a dot between each group of three digits."""
    return "{:,}".format(n).replace(",", ".")


def count_text(offset, shown, total):
    """The page's count line for shown listings from offset on of an answer
    of total listings (the whole answer, as zoekbaak counts it)."""
    of = "meer dan %s" % grouped(COUNT_BOUND) if total > COUNT_BOUND else grouped(total)
    if shown:
        first, last = grouped(offset + 1), grouped(offset + shown)
        return "%s van %s" % (first if first == last else "%s-%s" % (first, last), of)
    if total == 0:
        return "Geen vermeldingen gevonden."
    return "Geen vermeldingen op deze bladzijde; er zijn er %s." % of


def dialable(area_code, local_number):
    """The tel: address of a number as printed: a Dutch area code's 0 as +31."""
    if area_code.startswith("0"):
        return "tel:+31" + area_code[1:] + local_number
    return "tel:" + area_code + local_number


def printed(area_code, local_number):
    """A number as zoekbaak prints it: area code, "-", local number."""
    return "-".join(part for part in (area_code, local_number) if part)
