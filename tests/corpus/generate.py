#!/usr/bin/env python3
"""Small random directories and the enquiries to run on them, deterministic
from a seed.

A directory is built as a model first (the rows of the four tables, each row a
list of field texts as bytes), then rendered into the four table files and the
four index files exactly as the storage expects them. Malformed directories
start as well-formed ones and get one or two faults planted: some in the model
(a row written with other bytes than its fields, rows out of order), so that
the indexes still point at the planted line, others in the rendered bytes
(truncations, index offsets, missing files).

Only the standard library is used; the schemas, sort orders and index
definitions come from tests/fixtures/make_directory.py.
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from make_directory import INDEXES, SCHEMAS, SORT_FIELDS  # noqa: E402

TABLES = list(SCHEMAS)
TABLE_FILES = [t + ".txt" for t in TABLES]
INDEX_FILES = [i + ".idx" for i in INDEXES]
FIELD_NUMBER = {t: {name: n for n, (name, _, _) in enumerate(s)} for t, s in SCHEMAS.items()}


class Row:
    """One record of a table: its field texts, and optionally the bytes that
    are written instead (a planted fault; the terminator included)."""

    def __init__(self, fields):
        self.fields = fields
        self.raw = None
        self.indexed = True

    def line(self):
        return self.raw if self.raw is not None else b"\t".join(self.fields) + b"\r\n"


class Directory:
    def __init__(self, name):
        self.name = name
        self.faults = []              # what was planted, in words
        self.targets = []             # (table, fields) of rows a fault touched
        self.tables = {t: [] for t in TABLES}
        self.header = {f: True for f in TABLE_FILES + INDEX_FILES}
        self.files = {}               # file name -> bytes, once rendered

    def describe(self):
        what = "well-formed" if not self.faults else "; ".join(self.faults)
        return f"{self.name} ({what})"


# ---------------------------------------------------------------------------
# Texts

SURNAMES = [
    "Jansen", "de Vries", "Bakker", "Visser", "Smit", "Meijer", "Mulder", "Bos", "Vos",
    "Peters", "Hendriks", "Dekker", "Brouwer", "van Dijk", "Kalkman", "Müller", "Hénri",
    "Ødegård", "Çelik", "Ünal", "D'Ancona", "O\"Brien", "Smit & Zn", "<Jan>", "Jansen, J.",
    "Groß", "Zoë", "Lefèvre", "Bel\x07l", "Esc\x1b[31mRood", "Tab\x01Een", "Wit ruimte ",
    "Ærø", "ÿ-eind", "Bergh\x7f", "Straße", "Ñúñez",
]
INITIALS = ["", "J.", "J.P.", "A.B.C.", "K.", "Zoë", "É.", "M.\"R.\"", "<I>", "P. & Q."]
PREFIXES = ["", "", "", "van", "de", "van der", "'t", "ter", "d'", "von & zu"]
COMPANIES = ["Café \"De Kroon\"", "Bakkerij Bèr & Søn", "A,B;C", "<b>Vet</b>", "Hôtel l'Été",
             "Ctrl\x02Corp", "100% Zeker", "Quote's \"R\" Us", "Æbleskiver & Co"]
TOWNS = ["Amsterdam", "Utrecht", "'s-Hertogenbosch", "Den Helder", "Zwolle", "Ede",
         "Sint-Oedenrode", "Alphen a/d Rijn", "Bergen (NH)", "Île & <Co>", "Zürich",
         "Çanakkale", "Tab\x03stad", "\"Quote\"dorp", "Ås"]
STREETS = ["Kerkstraat", "Dorpsstraat", "Oudegracht", "Markt", "Stationsweg", "Brink",
           "Rue de l'Été", "Hoofdstraat", "Gaß", "<Laan>", "Plein & Zo", "Dijk\x05weg",
           "Molenweg", "\"De Dreef\""]
REMARKS = ["fax", "fax thuis", "faxen", "mobiele telefoon", "mobiele telefoon zaak", "Fax",
           "Mobiele telefoon", "Werk", "Spreekuur 9-12 uur", "Praktijk & <receptie>",
           "\"Privé\"", "Nacht: 'alleen' spoed", "Ctrl\x1b[0m", "Öffnungszeiten", "",
           "fa", "mobiel", "Tel, fax; e-mail"]
NUMBER_TYPES = ["t"] * 5 + ["b", "f", "g", "m", "", "x", "T"]
POSTFIXES = ["", "", "", "", "a", "bis", "-3", "hs", "II", "<1>", "&", "\"b\""]


def latin1(text):
    return text.encode("latin-1")


def long_text(rng, length):
    alphabet = "abcdefghijklmnopqrstuvwxyz éüßø&<>\"'"
    return latin1("".join(rng.choice(alphabet) for _ in range(length)))


def maybe_long(rng, long_mode, text, max_length):
    """In long mode a text often fills most of its field."""
    if long_mode and rng.random() < 0.6:
        return long_text(rng, rng.randint(max_length * 2 // 3, max_length))
    return latin1(text)[:max_length]


def number(value):
    """A numeric field as the storage writes it: 0 is the empty text."""
    return b"" if value == 0 else str(value).encode()


def phone_number(rng):
    kind = rng.random()
    if kind < 0.3:
        return "06" + "".join(rng.choice("0123456789") for _ in range(8)), 2
    if kind < 0.7:
        return "0" + rng.choice(["20", "30", "10", "70", "38", "73"]) + \
            "".join(rng.choice("0123456789") for _ in range(7)), 3
    if kind < 0.9:
        return "0" + rng.choice(["800", "900", "513", "229"]) + \
            "".join(rng.choice("0123456789") for _ in range(rng.randint(4, 6))), 4
    if kind < 0.96:
        return "0031" + "".join(rng.choice("0123456789") for _ in range(rng.randint(8, 11))), \
            rng.choice([0, 4, 5, 9])
    return rng.choice(["112", "+31 20 5551234", "14 020", "0-800-GRATIS"]), rng.choice([0, 2])


# ---------------------------------------------------------------------------
# Well-formed directories

def make_good(rng, name):
    d = Directory(name)
    long_mode = rng.random() < 0.2
    # Header lines: all, none, or file by file.
    mode = rng.random()
    for f in d.header:
        d.header[f] = True if mode < 0.5 else False if mode < 0.8 else rng.random() < 0.5

    # Towns, sorted on TownId.
    town_ids = sorted(rng.sample(range(1, rng.choice([20, 200, 99999])), rng.randint(1, 8)))
    if rng.random() < 0.1:
        town_ids.insert(rng.randrange(len(town_ids)), town_ids[0])  # an id twice
        town_ids.sort()
    for tid in town_ids:
        d.tables["town"].append(Row([number(tid), maybe_long(rng, long_mode, rng.choice(TOWNS), 50)]))

    # Streets: unique (StreetId, TownId), in no particular order; some in towns
    # that do not exist.
    pairs = set()
    for tid in town_ids + [max(town_ids) + 1]:
        for _ in range(rng.randint(0, 4)):
            sid = rng.randint(1, 30)
            if (sid, tid) in pairs:
                continue
            pairs.add((sid, tid))
            d.tables["street"].append(
                Row([number(sid), number(tid), maybe_long(rng, long_mode, rng.choice(STREETS), 40)]))
    rng.shuffle(d.tables["street"])
    streets_of = {}
    for sid, tid in pairs:
        streets_of.setdefault(tid, []).append(sid)

    # Subscribers, sorted on SubscriberId.
    count = rng.choice([rng.randint(1, 6), rng.randint(5, 20), rng.randint(15, 45)])
    surnames = rng.sample(SURNAMES, min(len(SURNAMES), max(2, count // 3 + 1)))
    next_id = rng.randint(1, 60)
    phones = []
    for _ in range(count):
        sid = next_id
        next_id += rng.choice([1, 1, 1, 2, 3, 17, 1000])
        if rng.random() < 0.15 and phones:
            phone, acl = rng.choice(phones)          # a shared number
        elif rng.random() < 0.03:
            phone, acl = "", 0
        else:
            phone, acl = phone_number(rng)
        phones.append((phone, acl))
        r = rng.random()
        tid = rng.choice(town_ids) if r < 0.8 else (max(town_ids) + 5 if r < 0.9 else 0)
        r = rng.random()
        if r < 0.7 and streets_of.get(tid):
            street = rng.choice(streets_of[tid])
        elif r < 0.9:
            street = rng.randint(31, 40)
        else:
            street = 0
        r = rng.random()
        house = 0 if r < 0.2 else rng.randint(1, 300) if r < 0.95 else rng.choice([99999, -7, 12345])
        postal = "" if rng.random() < 0.1 else "%04d%s%s" % (
            rng.randint(1000, 9999), rng.choice("ABCDEFGHJKLMNPRSTVWXYZ"), rng.choice("ABCDEZ"))
        company = rng.choice(COMPANIES) if rng.random() < 0.2 else ""
        surname = "" if company and rng.random() < 0.3 else rng.choice(surnames)
        fields = [
            number(sid), latin1(phone), number(acl), number(tid), number(street), number(house),
            maybe_long(rng, long_mode, rng.choice(POSTFIXES), 15), latin1(postal),
            latin1(surname) if not long_mode or rng.random() < 0.7 else long_text(rng, 60),
            maybe_long(rng, long_mode, rng.choice(INITIALS), 40),
            maybe_long(rng, long_mode, rng.choice(PREFIXES), 30),
            maybe_long(rng, long_mode, company, 50) if company else b"",
            latin1(rng.choice(NUMBER_TYPES)),
            maybe_long(rng, long_mode, rng.choice(TOWNS), 50) if rng.random() < 0.1 else b"",
            maybe_long(rng, long_mode, rng.choice(STREETS), 40) if rng.random() < 0.1 else b"",
        ]
        d.tables["subscriber"].append(Row(fields))
    if rng.random() < 0.1 and count > 2:
        # The same SubscriberId twice, next to each other.
        i = rng.randrange(1, count)
        d.tables["subscriber"][i].fields[0] = d.tables["subscriber"][i - 1].fields[0]

    # Info records, sorted on SubscriberId then InfoId; a few belong to nobody.
    info_only = [phone_number(rng) for _ in range(rng.randint(1, 3))]
    owners = [int(r.fields[0]) for r in d.tables["subscriber"]]
    for _ in range(rng.randint(0, 2)):
        owners.append(rng.randint(1, next_id + 10))
    for owner in sorted(set(owners)):
        if rng.random() > 0.45:
            continue
        info_id = 0 if rng.random() < 0.05 else 1
        for _ in range(rng.randint(1, 4)):
            r = rng.random()
            if r < 0.2:
                phone, acl = rng.choice(phones)
            elif r < 0.45:
                phone, acl = rng.choice(info_only)
            elif r < 0.85:
                phone, acl = phone_number(rng)
            else:
                phone, acl = "", 0
            remark = rng.choice(REMARKS)
            if long_mode and rng.random() < 0.5:
                remark = remark + long_text(rng, rng.randint(60, 120)).decode("latin-1")
            d.tables["info"].append(Row([number(owner), number(info_id), latin1(phone), number(acl),
                                         latin1(remark)[:120]]))
            info_id += rng.choice([1, 1, 1, 2, 10])
    return d


# ---------------------------------------------------------------------------
# Rendering

def render(d):
    """Writes the model into d.files: table files in row order, index files
    sorted on their key (equal keys in file order)."""
    files = {}
    offsets = {}
    for table in TABLES:
        data = bytearray()
        if d.header[table + ".txt"]:
            data += b"\t".join(latin1(n) for n, _, _ in SCHEMAS[table]) + b"\r\n"
        placed = []
        for row in d.tables[table]:
            if row.indexed:
                placed.append((len(data), row.fields))
            data += row.line()
        offsets[table] = placed
        files[table + ".txt"] = bytes(data)
    for index, (table, fields) in INDEXES.items():
        entries = [(b"|".join(record[i] for i in fields), offset)
                   for offset, record in offsets[table]]
        entries.sort(key=lambda entry: entry[0])
        data = bytearray(b"Key\tOffset\r\n" if d.header[index + ".idx"] else b"")
        for key, offset in entries:
            data += key + b"\t" + number(offset) + b"\r\n"
        files[index + ".idx"] = bytes(data)
    d.files = files


def sort_rows(d):
    for table, fields in SORT_FIELDS.items():
        if fields:
            d.tables[table].sort(key=lambda row: [int(row.fields[i] or b"0") for i in fields])


# ---------------------------------------------------------------------------
# Faults

def pick_row(rng, d, tables=None):
    candidates = [(t, i) for t in (tables or TABLES) for i in range(len(d.tables[t]))]
    return rng.choice(candidates) if candidates else (None, None)


def plant_in_row(rng, d, kind):
    """Rewrites one row's line; the indexes still point at it."""
    table, i = pick_row(rng, d)
    if table is None:
        return False
    row = d.tables[table][i]
    fields = list(row.fields)
    d.targets.append((table, row.fields))
    line = b"\t".join(fields)
    where = f"{table}.txt row {i + 1}"
    if kind == "tab removed" and len(fields) > 1:
        j = rng.randrange(len(fields) - 1)
        row.raw = b"\t".join(fields[:j + 1]) + b"".join(fields[j + 1:j + 2]) + \
            b"".join(b"\t" + f for f in fields[j + 2:]) + b"\r\n"
    elif kind == "tab added":
        p = rng.randint(0, len(line))
        row.raw = line[:p] + b"\t" + line[p:] + b"\r\n"
    elif kind == "CR dropped":
        row.raw = line + b"\n"
    elif kind == "bare LF":
        p = rng.randint(0, len(line))
        row.raw = line[:p] + b"\n" + line[p:] + b"\r\n"
    elif kind == "CR doubled":
        row.raw = line + b"\r\r\n"
    elif kind == "field too long":
        j = rng.randrange(len(fields))
        name, max_length, numeric = SCHEMAS[table][j]
        extra = rng.choice([1, 1, 5, 300])
        filler = b"9" if numeric else b"x"
        fields[j] = (fields[j] or b"1") + filler * max(extra, max_length + extra - len(fields[j]))
        fields[j] = fields[j][:max_length + extra]
        row.raw = b"\t".join(fields) + b"\r\n"
        where += f" {name}"
    elif kind == "not numeric":
        numeric = [j for j, (_, _, n) in enumerate(SCHEMAS[table]) if n]
        j = rng.choice(numeric)
        fields[j] = latin1(rng.choice(["12a", "x", " 5", "+3", "007", "-", "1e3", "\xe9"]))[
            :SCHEMAS[table][j][1]]
        row.fields = fields              # the indexes carry the odd text too
        where += f" {SCHEMAS[table][j][0]}={fields[j]!r}"
    elif kind == "NUL byte":
        p = rng.randint(0, len(line))
        row.raw = line[:p] + b"\0" + line[p:] + b"\r\n"
    elif kind == "empty line":
        d.tables[table].insert(i, Row([]))
        d.tables[table][i].raw = b"\r\n"
        d.tables[table][i].indexed = False
    else:
        return False
    d.faults.append(f"{kind} in {where}")
    return True


def plant_out_of_order(rng, d):
    table = rng.choice([t for t in ("subscriber", "info", "town") if len(d.tables[t]) >= 2] or [None])
    if table is None:
        return False
    rows = d.tables[table]
    i, j = sorted(rng.sample(range(len(rows)), 2))
    rows[i], rows[j] = rows[j], rows[i]
    d.targets += [(table, rows[i].fields), (table, rows[j].fields)]
    d.faults.append(f"{table}.txt rows {i + 1} and {j + 1} swapped")
    return True


def index_lines(data, header):
    lines = data.split(b"\r\n")[:-1]
    return (lines[:1], lines[1:]) if header else ([], lines)


def plant_in_bytes(rng, d, kind):
    """Changes rendered files."""
    files = d.files
    if kind == "truncated":
        name = rng.choice([f for f in files if files[f]] or [None])
        if name is None:
            return False
        cut = rng.choice([1, 1, 2, 3, rng.randint(1, max(1, len(files[name]) // 3))])
        files[name] = files[name][:max(0, len(files[name]) - cut)]
        d.faults.append(f"{name} cut by {cut} bytes")
    elif kind == "trailing bytes":
        name = rng.choice(SEARCHED_FILES)
        if name not in files:
            return False
        files[name] += rng.choice([b"9\tx", b"\r", b"x" * 300, b"12\t", b"x" * 1500,
                                   b"99\t" + b"y" * 700])
        d.faults.append(f"{name} ends in bytes without LF")
    elif kind in ("offset mid-record", "offset beyond end", "offset not numeric",
                  "key out of order"):
        index = rng.choice(["subphone", "subphone", "infphone", "infphone", "strnum", "strname"])
        name = index + ".idx"
        if name not in files:
            return False
        head, rows = index_lines(files[name], d.header[name])
        if not rows or (kind == "key out of order" and len(rows) < 2):
            return False
        table_size = len(files.get(INDEXES[index][0] + ".txt", b""))
        if kind == "key out of order":
            keys = [r.split(b"\t")[0] for r in rows]
            pairs = [(i, j) for i in range(len(rows)) for j in range(i + 1, len(rows))
                     if keys[i] != keys[j]]
            if not pairs:
                return False
            i, j = rng.choice(pairs)
            rows[i], rows[j] = rows[j], rows[i]
            note_index_target(d, index, keys[i])
            note_index_target(d, index, keys[j])
            d.faults.append(f"{name} rows {i + 1} and {j + 1} swapped")
        else:
            i = rng.randrange(len(rows))
            key, offset = rows[i].split(b"\t")
            note_index_target(d, index, key)
            value = int(offset or b"0")
            if kind == "offset mid-record":
                value += rng.randint(1, 12)
            elif kind == "offset beyond end":
                value = table_size + rng.choice([0, 0, 1, 1000])
            text = number(value) if kind != "offset not numeric" else \
                rng.choice([b"12x", b"-", b"0x10", b" 5"])
            rows[i] = key + b"\t" + text
            d.faults.append(f"{name} row {i + 1}: offset {text.decode()}")
        files[name] = b"".join(r + b"\r\n" for r in head + rows)
    elif kind == "table missing":
        name = rng.choice(TABLE_FILES)
        if rng.random() < 0.5:
            return False              # one enquiry in a dozen is enough to show it
        files.pop(name, None)
        d.faults.append(f"{name} missing")
    elif kind == "index missing":
        name = rng.choice(INDEX_FILES)
        files.pop(name, None)
        d.faults.append(f"{name} missing")
    elif kind == "empty file":
        name = rng.choice(TABLE_FILES + INDEX_FILES)
        if name not in files:
            return False
        files[name] = b""
        d.faults.append(f"{name} empty")
    elif kind == "header misspelt":
        name = rng.choice(TABLE_FILES)
        if name not in files:
            return False
        table = name[:-4]
        names = [n for n, _, _ in SCHEMAS[table]]
        j = rng.randrange(len(names))
        names[j] = names[j].lower()
        body = files[name]
        if d.header[name]:
            body = body[body.index(b"\r\n") + 2:]
        files[name] = b"\t".join(latin1(n) for n in names) + b"\r\n" + body
        d.faults.append(f"{name} header with {names[j]}")
    else:
        return False
    return True


def note_index_target(d, index, key):
    """Remembers a row whose key an index fault touched."""
    table, fields = INDEXES[index]
    for row in d.tables[table]:
        if b"|".join(row.fields[i] for i in fields if i < len(row.fields)) == key:
            d.targets.append((table, row.fields))
            return


# The files that a sorted search or an index lookup reads.
SEARCHED_FILES = ["subscriber.txt", "info.txt", "town.txt", "subphone.idx", "infphone.idx",
                  "strnum.idx"]

ROW_FAULTS = ["tab removed", "tab added", "CR dropped", "bare LF", "CR doubled", "not numeric",
              "field too long", "not numeric", "NUL byte", "empty line"]
BYTE_FAULTS = ["truncated", "trailing bytes", "offset mid-record", "offset beyond end",
               "offset not numeric", "key out of order", "table missing", "index missing",
               "empty file", "header misspelt"]


def make_bad(rng, name):
    d = make_good(rng, name)
    sort_rows(d)
    faults = 1 if rng.random() < 0.75 else 2
    planted = 0
    byte_faults = []
    while planted < faults:
        r = rng.random()
        if r < 0.4:
            planted += plant_in_row(rng, d, rng.choice(ROW_FAULTS))
        elif r < 0.5:
            planted += plant_out_of_order(rng, d)
        else:
            byte_faults.append(rng.choice(BYTE_FAULTS))
            planted += 1
    render(d)
    for kind in byte_faults:
        if not plant_in_bytes(rng, d, kind):
            d.faults.append(f"({kind}: nothing to change)")
    return d


def make_directory(seed, index, bad):
    rng = random.Random(f"{seed}/{index}/{'bad' if bad else 'good'}")
    name = f"{'bad' if bad else 'good'}{index:03d}"
    if bad:
        return make_bad(rng, name), rng
    d = make_good(rng, name)
    sort_rows(d)
    render(d)
    return d, rng


# ---------------------------------------------------------------------------
# Enquiries

FORMATS = [[], ["-,"], ["-,,"], ["-,h"], ["-,X"]]
CHARSETS = [None, "ascii", "cp437", "cp850", "iso-8859-1"]


def field_values(d, table, field):
    j = FIELD_NUMBER[table][field]
    return [r.fields[j] for r in d.tables[table] if len(r.fields) > j]


def decorate(rng, search):
    """Adds a format, a character set, -i and a hit limit to a search."""
    args = list(rng.choice(FORMATS))
    xml = args == ["-,X"]
    charset = rng.choice([None, "ascii", "iso-8859-1"] if xml else CHARSETS)
    if rng.random() < 0.01:
        charset = "cp850"             # refused with XML, accepted otherwise
    if charset:
        args += ["-a", charset.encode()]
    if rng.random() < 0.35:
        args.append(b"-i")
    if rng.random() < 0.25:
        args.append(rng.choice([b"-1", b"-2", b"-2", b"-3"]))
    args = [a if isinstance(a, bytes) else a.encode() for a in args] + search
    return args


def make_enquiries(d, rng, count):
    surnames = [s for s in field_values(d, "subscriber", "Surname")]
    own = [p for p in field_values(d, "subscriber", "Phone")]
    extra = [p for p in field_values(d, "info", "Phone")]
    extra_only = [p for p in extra if p not in own] or [b"0205550000"]
    both = [p for p in extra if p in own] or own or [b"0201234567"]
    shared = [p for p in own if own.count(p) > 1] or own or [b"0201234567"]
    surnames = surnames or [b"Jansen"]
    own = own or [b"0201234567"]
    misses_n = [b"Niemand", surnames[0].lower(), surnames[0][:3], surnames[0] + b" ", b"M\xfcller"]
    misses_t = [b"0000000000", own[0][:-1] or b"1", own[0] + b"0", b"0612345678"]
    pair_rows = [r.fields for r in d.tables["subscriber"] if len(r.fields) == 15] or \
        [[b""] * 15]
    info_pairs = []
    by_id = {r.fields[0]: r.fields for r in d.tables["subscriber"] if len(r.fields) == 15}
    for r in d.tables["info"]:
        if len(r.fields) == 5 and r.fields[0] in by_id:
            info_pairs.append((by_id[r.fields[0]][8], r.fields[2]))
    info_pairs = info_pairs or [(surnames[0], extra_only[0])]

    def search():
        r = rng.random()
        if r < 0.08:
            return []
        if r < 0.28:
            return [b"-n", rng.choice(surnames)]
        if r < 0.34:
            return [b"-n", rng.choice(misses_n)]
        if r < 0.44:
            return [b"-t", rng.choice(own)]
        if r < 0.48:
            return [b"-t", rng.choice(shared)]
        if r < 0.58:
            return [b"-t", rng.choice(extra_only)]
        if r < 0.63:
            return [b"-t", rng.choice(both)]
        if r < 0.69:
            return [b"-t", rng.choice(misses_t)]
        if r < 0.77:
            row = rng.choice(pair_rows)
            return [b"-n", row[8], b"-t", row[1]]
        if r < 0.83:
            name, phone = rng.choice(info_pairs)
            return [b"-n", name, b"-t", phone]
        if r < 0.87:
            return [b"-t", rng.choice(own), b"-n", rng.choice(surnames)]
        if r < 0.91:
            return [b"-t", b""]
        if r < 0.92:
            return [rng.choice([b"-n", b"-t"]), b"x" * rng.choice([16, 61])]
        return [b"-n", rng.choice(surnames), b"-i"]

    def aimed(table, fields):
        """Searches that reach a row a fault touched."""
        subscribers = pair_rows
        if table == "subscriber":
            subscribers = [fields] if len(fields) == 15 else pair_rows
        elif table == "info" and len(fields) == 5:
            owner = [f for f in pair_rows if f[0] == fields[0]]
            return [[b"-t", fields[2]], [b"-t", fields[2], b"-i"]] + \
                [[b"-n", f[8], b"-i"] for f in owner[:1]]
        elif table == "town" and fields:
            subscribers = [f for f in pair_rows if f[3] == fields[0]] or pair_rows
        elif table == "street" and len(fields) == 3:
            subscribers = [f for f in pair_rows if f[4] == fields[0] and f[3] == fields[1]] \
                or pair_rows
        f = rng.choice(subscribers)
        return [[b"-n", f[8]], [b"-t", f[1]], [b"-n", f[8], b"-t", f[1], b"-i"]]

    enquiries = [list(f) for f in ([], [b"-,"], [b"-,,"], [b"-,h"], [b"-,X"])]
    enquiries.append(rng.choice(FORMATS[1:])[:] + [b"-i"])
    enquiries = [[a if isinstance(a, bytes) else a.encode() for a in e] for e in enquiries]
    for table, fields in d.targets:
        for s in aimed(table, fields):
            enquiries.append(decorate(rng, s))
    seen = set()
    enquiries = [e for e in enquiries if not (tuple(e) in seen or seen.add(tuple(e)))]
    attempts = 0
    while len(enquiries) < count and attempts < count * 20:
        attempts += 1
        e = decorate(rng, search())
        if tuple(e) not in seen:
            seen.add(tuple(e))
            enquiries.append(e)
    return enquiries


def generate(seed, good_count, bad_count, per_directory):
    """Yields (directory, enquiries) for every directory of a corpus."""
    for bad, count in ((False, good_count), (True, bad_count)):
        for index in range(count):
            d, rng = make_directory(seed, index, bad)
            yield d, make_enquiries(d, rng, per_directory)
