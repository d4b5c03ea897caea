"""The directory the web tests search: the sample directory with three more
subscribers whose texts a page must show as text, one whose name holds
letters beyond ASCII that lighttpd would refuse as bare ISO-8859-1 bytes in
a URL (F8, C5), and a helper that runs the CGI program as a web server
would. On request also a crowd: more listings of one surname than two pages
of 20 hold, for paging."""
import os
import shutil
import subprocess

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE = os.path.join(SOURCE, "sample")
TABLES = ("subscriber.txt", "info.txt", "street.txt", "town.txt")

# Markup and quotes in a name, and in a remark; a name that looks like an
# option; a name that is a slash option.
HOSTILE_NAME = "<script>document.title='XSS'</script> & \"Zn\""
HOSTILE_REMARK = "<img src=x onerror=\"document.title='XSS2'\"> & 'r'"
DASH_NAME = "-Vries"
SLASH_NAME = "/t"
LATIN1_NAME = "Jørgensen"
EXTRA_SUBSCRIBERS = [
    ["901", "0201110001", "3", "1", "1", "5", "", "1016GV", HOSTILE_NAME, "A.", "", "", "", "", ""],
    ["902", "0201110002", "3", "1", "1", "7", "", "1016GV", DASH_NAME, "B.", "de", "", "", "", ""],
    ["903", "0201110003", "3", "1", "1", "9", "", "1016GV", SLASH_NAME, "C.", "", "", "", "", ""],
    ["904", "0201110004", "3", "1", "1", "11", "", "1016GV", LATIN1_NAME, "Å.", "",
     "Smørrebrød & Zoë", "", "", ""],
]
EXTRA_INFO = [["901", "1", "0201110009", "3", HOSTILE_REMARK]]

# 45 listings named Smit in Amsterdam's Prinsengracht and Kalverstraat, with
# their own initials, house numbers and numbers.
CROWD_NAME = "Smit"
CROWD_SUBSCRIBERS = [
    [str(1000 + i), "020%07d" % (7000000 + 37 * i), "3", "1", str(1 + i % 2), str(300 - 3 * i),
     "", "1016GV" if i % 2 == 0 else "1012SN", CROWD_NAME, "%s." % chr(ord("A") + i % 26),
     "", "", "t", "", ""]
    for i in range(45)
]


def make_directory(zbtool, dest, crowd=False):
    """Builds the web tests' directory into dest with zbtool build; with
    crowd, the Smit listings too."""
    source = dest + ".src"
    os.makedirs(source)
    for name in TABLES:
        shutil.copy(os.path.join(SAMPLE, name), source)
    extra = {"subscriber.txt": EXTRA_SUBSCRIBERS + (CROWD_SUBSCRIBERS if crowd else []),
             "info.txt": EXTRA_INFO}
    for name, rows in extra.items():
        with open(os.path.join(source, name), "ab") as f:
            for row in rows:
                f.write("\t".join(row).encode("latin-1") + b"\r\n")
    subprocess.run([zbtool, "build", source, dest], check=True, capture_output=True)
    shutil.rmtree(source)


def run_cgi(cgi, program, directory, query, method="GET"):
    """Runs the CGI program once; returns (status, headers, body bytes)."""
    env = {"REQUEST_METHOD": method, "QUERY_STRING": query, "GATEWAY_INTERFACE": "CGI/1.1",
           "ZOEKBAAK_PROGRAM": program, "ZOEKBAAK_DIRECTORY": directory, "PATH": "/usr/bin:/bin"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    run = subprocess.run([cgi], env=env, capture_output=True, timeout=60, check=False)
    if run.returncode != 0:
        raise AssertionError("%s exited with %d: %r" % (cgi, run.returncode, run.stderr))
    head, _, body = run.stdout.partition(b"\r\n\r\n")
    headers = {}
    for line in head.decode("latin-1").split("\r\n"):
        key, _, value = line.partition(":")
        headers[key.strip().lower()] = value.strip()
    status = int(headers.get("status", "200").split()[0])
    return status, headers, body
