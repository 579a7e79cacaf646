"""kavupdate from outside: the built program run against the fixture server
on 127.0.0.1, which serves small archives in the published layout and
misbehaves on demand. Each fault ends with the database that was serving
left as it was, the source and the reason on standard error and the
failure's exit status, and a run after the fault is mended completes.

Usage: python3 update_test.py KAVUPDATE KAV [KAVD]
"""

import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

KAVUPDATE = None
KAV = None
KAVD = None
HERE = os.path.dirname(os.path.abspath(__file__))

BUILT, FAILED, USAGE, NOTHING_NEW = 0, 1, 2, 3
DAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"]
WEEKLY = "download/pub/uls/complete/l_amat.zip"
DAILY = "download/pub/uls/daily/l_am_%s.zip"
ISED = "datafiles/amateur_delim.zip"
WEEK_START = 1798848000  # a Sunday, 00:00 UTC


def line(kind, count, values):
    fields = [""] * count
    fields[0] = kind
    for position, value in values.items():
        fields[position - 1] = value
    return "|".join(fields) + "\r\n"


def licence(ident, call, first, last, city, state, zip_code, cls="E"):
    return (line("HD", 59, {2: ident, 5: call, 6: "A", 7: "HA", 8: "03/15/2021", 9: "03/15/2031"}),
            line("EN", 30, {2: ident, 5: call, 6: "L", 9: first, 11: last, 16: "1 Main St",
                            17: city, 18: state, 19: zip_code}),
            line("AM", 18, {2: ident, 5: call, 6: cls}))


def uls_zip(licences, extra=None):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for member, index in (("HD.dat", 0), ("EN.dat", 1), ("AM.dat", 2)):
            z.writestr(member, "".join(l[index] for l in licences))
        for name, text in (extra or {}).items():
            z.writestr(name, text)
    return out.getvalue()


ISED_HEADER = ("callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;"
               "qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
               "club_postal_code\r\n")


def ised_zip(people):
    text = ISED_HEADER + "".join(
        ";".join([call, first, last, "1 King St", city, prov, postal, "A"] + [""] * 10) + "\r\n"
        for call, first, last, city, prov, postal in people)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("amateur_delim.txt", text)
    return out.getvalue()


# The weekly archive: many licences, so that a cut or a stall falls in the
# middle of a body of some size.
WEEKLY_LICENCES = [licence(str(1000 + i), "W%dA%s" % (i % 10, chr(65 + i // 260 % 26) + chr(65 + i // 10 % 26)),
                           "First%d" % i, "Last%d" % i, "Reno", "NV", "89501")
                   for i in range(4000)]


class Fixture:
    """The served folder, the server, and the database and cache folders."""

    def __init__(self, tls=False):
        self.root = tempfile.mkdtemp(prefix="kavupdate-test-")
        self.served = os.path.join(self.root, "served")
        self.db = os.path.join(self.root, "db", "callbook")
        self.cache = os.path.join(self.root, "cache")
        os.makedirs(self.served)
        self.put(WEEKLY, uls_zip(WEEKLY_LICENCES + [licence("1", "K1ABC", "Ann", "Old", "Boston", "MA", "02101")]),
                 WEEK_START)
        # Monday to Wednesday are this week's; the others last week's.
        for i, day in enumerate(DAYS):
            when = WEEK_START + (i * 86400 if 1 <= i <= 3 else -(7 - i) * 86400 + 3600)
            changes = []
            if day == "mon":
                changes = [licence("1", "K1ABC", "Ann", "Moved", "Dallas", "TX", "75201")]
            if day == "tue":
                changes = [licence("2", "N2NEW", "Bob", "New", "Albany", "NY", "12207")]
            if day == "wed":
                changes = [licence("1", "K1ABC", "Ann", "Again", "Austin", "TX", "78701")]
            if day == "thu":
                changes = [licence("3", "K3OLD", "Last", "Week", "Erie", "PA", "16501")]
            self.put(DAILY % day, uls_zip(changes), when)
        self.put(ISED, ised_zip([("VE3ABC", "Marie", "Tremblay", "Ottawa", "ON", "K1A0B1")]), WEEK_START)
        self.faults({})
        serve = [sys.executable, os.path.join(HERE, "fixture_server.py"), self.served]
        if tls:
            serve += self.certificates()
        self.server = subprocess.Popen(serve, stdout=subprocess.PIPE, text=True)
        self.port = int(self.server.stdout.readline())
        self.base = "%s://127.0.0.1:%d/" % ("https" if tls else "http", self.port)

    def certificates(self):
        """A test certificate authority and the server's certificate for
        127.0.0.1 signed by it: the server's files; the authority's is
        self.ca."""
        tls = os.path.join(self.root, "tls")
        os.makedirs(tls)
        self.ca = os.path.join(tls, "ca.pem")
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        with open(os.path.join(tls, "san.cnf"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        for command in (
                ["req", "-x509"] + key + ["-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                                         "-subj", "/CN=kav test authority"],
                ["req"] + key + ["-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"],
                ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                 "-out", "server.pem", "-days", "2", "-extfile", "san.cnf"]):
            subprocess.run(["openssl"] + command, cwd=tls, check=True, capture_output=True)
        return [os.path.join(tls, "server.pem"), os.path.join(tls, "server.key")]

    def close(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def put(self, path, data, when=None):
        file = os.path.join(self.served, path)
        os.makedirs(os.path.dirname(file), exist_ok=True)
        with open(file, "wb") as f:
            f.write(data)
        if when is not None:
            os.utime(file, (when, when))

    def faults(self, faults):
        with open(os.path.join(self.served, "faults.json"), "w") as f:
            json.dump(faults, f)
        open(os.path.join(self.served, "requests.log"), "w").close()

    def requests(self):
        with open(os.path.join(self.served, "requests.log")) as f:
            return [json.loads(l) for l in f]

    def run(self, *extra, limit=None):
        args = [KAVUPDATE, "-o", self.db, "--cache", self.cache,
                "--uls-url", self.base + "download/pub/uls/complete",
                "--uls-daily-url", self.base + "download/pub/uls/daily/",
                "--ised-url", self.base + "datafiles/",
                "--retries", "2", "--retry-wait", "0.05", "--stall-timeout", "10",
                "--connect-timeout", "10"] + list(extra)
        preexec = None
        if limit is not None:
            import resource
            import signal

            def preexec():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        r = subprocess.run(args, capture_output=True, text=True, timeout=60, preexec_fn=preexec)
        return r.returncode, r.stderr

    def generation(self):
        return os.readlink(self.db) if os.path.islink(self.db) else None

    def lookup(self, call):
        r = subprocess.run([KAV, "M", "6", call], capture_output=True, text=True,
                           env=dict(os.environ, KAVPATH=self.db), timeout=30)
        return r.stdout


def source_lines(err):
    """The per-source log lines, their timings blanked."""
    out = []
    for l in err.splitlines():
        if re.match(r"kavupdate: [a-z_]+\.zip: ", l):
            out.append(re.sub(r"fetched \d+ bytes(, resuming an earlier download)? in [\d.]+ s \([\d.]+ MiB/s\)",
                              lambda m: "fetched" + (m.group(1) or ""), l))
    return out


ALL_FETCHED = (["kavupdate: l_amat.zip: fetched"] +
               ["kavupdate: l_am_%s.zip: fetched" % d for d in DAYS] +
               ["kavupdate: amateur_delim.zip: fetched"])
ALL_UNCHANGED = (["kavupdate: l_amat.zip: not changed since it was fetched"] +
                 ["kavupdate: l_am_%s.zip: not changed since it was fetched" % d for d in DAYS] +
                 ["kavupdate: amateur_delim.zip: not changed since it was fetched"])


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.f = Fixture()

    def tearDown(self):
        self.f.close()

    def weekly_bytes(self):
        with open(os.path.join(self.f.served, WEEKLY), "rb") as f:
            return f.read()

    def first_build(self):
        status, err = self.f.run()
        self.assertEqual(status, BUILT, err)
        return err

    def assert_failed_and_kept(self, generation, status, err, wanted):
        self.assertEqual(status, FAILED, err)
        self.assertIn(wanted, err)
        self.assertIn("the database in %s was left as it was" % self.f.db, err)
        self.assertEqual(self.f.generation(), generation)
        self.assertIn("AGAIN", self.f.lookup("K1ABC"))

    def test_builds_weekly_then_newer_dailies_in_order_then_nothing_new(self):
        err = self.first_build()
        self.assertEqual(source_lines(err), ALL_FETCHED)
        self.assertTrue(err.endswith(
            "kavupdate: built %s from l_amat.zip, l_am_mon.zip, l_am_tue.zip, l_am_wed.zip, "
            "amateur_delim.zip\n" % self.f.db), err)
        # Wednesday's change, applied last, is the one that stands; last
        # week's Thursday is not applied over the newer weekly archive.
        self.assertIn("AUSTIN", self.f.lookup("K1ABC"))
        self.assertIn("ALBANY", self.f.lookup("N2NEW"))
        self.assertIn("VE3ABC", self.f.lookup("VE3ABC"))
        self.assertNotIn("ERIE", self.f.lookup("K3OLD"))
        generation = self.f.generation()

        # Unchanged: one conditional request for each source, no build.
        self.f.faults({})
        status, err = self.f.run()
        self.assertEqual(status, NOTHING_NEW, err)
        self.assertEqual(source_lines(err), ALL_UNCHANGED)
        self.assertTrue(err.endswith("kavupdate: nothing new; %s is current\n" % self.f.db), err)
        requests = self.f.requests()
        self.assertEqual(len(requests), 9)
        for r in requests:
            self.assertIsNotNone(r["if-none-match"], r)
            self.assertIsNotNone(r["if-modified-since"], r)
        self.assertEqual(self.f.generation(), generation)

    def test_archive_replaced_between_runs(self):
        self.first_build()
        self.f.put(DAILY % "thu", uls_zip([licence("4", "W4NEW", "Cy", "Fresh", "Macon", "GA", "31201")]),
                   WEEK_START + 4 * 86400)
        self.f.faults({})
        status, err = self.f.run()
        self.assertEqual(status, BUILT, err)
        self.assertEqual(source_lines(err), [l if "thu" not in l else "kavupdate: l_am_thu.zip: fetched"
                                             for l in ALL_UNCHANGED])
        self.assertIn("from l_amat.zip, l_am_mon.zip, l_am_tue.zip, l_am_wed.zip, l_am_thu.zip, "
                      "amateur_delim.zip\n", err)
        self.assertIn("MACON", self.f.lookup("W4NEW"))

    def test_faults_leave_the_database_serving_and_a_mended_run_completes(self):
        weekly = "/" + WEEKLY
        wed = "/" + DAILY % "wed"
        url = self.f.base + DAILY % "wed"
        cases = [
            ("404 for one daily", {wed: {"status": 404}},
             "kavupdate: l_am_wed.zip: failed: not found (HTTP 404) at " + url),
            ("500", {wed: {"status": 500}},
             "kavupdate: l_am_wed.zip: failed: the server answered HTTP 500 (tried 3 times)"),
            ("corrupt zip", {wed: {"junk": True}},
             "kavupdate: l_am_wed.zip: failed: the archive received is not sound: "),
            ("body cut halfway", {weekly: {"cut": True}},
             "kavupdate: l_amat.zip: failed: the transfer was cut after "),
            ("stall past the limit", {weekly: {"stall": 3}},
             "kavupdate: l_amat.zip: failed: the transfer stalled: nothing came for 1 s (tried 3 times)",
             "--stall-timeout", "1"),
            ("redirect away from HTTPS", {wed: {"redirect": "http://example.invalid/l_am_wed.zip"}},
             "kavupdate: l_am_wed.zip: failed: redirected to http://example.invalid/l_am_wed.zip, "
             "which is refused: plain HTTP is taken only from this machine's loopback address"),
            ("larger than the size limit", {weekly: {}},
             "kavupdate: l_amat.zip: failed: the archive is %d bytes, more than the limit of 20000\n"
             % len(self.weekly_bytes()), "--max-size", "20000"),
        ]
        self.first_build()
        generation = self.f.generation()
        for name, faults, wanted, *extra in cases:
            with self.subTest(name):
                # A new archive to fetch, so that the fault meets a body.
                served = os.path.join(self.f.served, faults and list(faults)[0].lstrip("/"))
                with open(served, "rb") as f:
                    data = f.read()
                stamp = os.stat(served).st_mtime + 1
                self.f.put(list(faults)[0].lstrip("/"), data, stamp)
                self.f.faults(faults)
                status, err = self.f.run(*extra)
                self.assert_failed_and_kept(generation, status, err, wanted)
                self.assertFalse(os.path.exists(os.path.join(self.f.cache, "l_amat.zip.part")) and
                                 name == "larger than the size limit")
                self.f.faults({})
                status, err = self.f.run()
                self.assertEqual(status, BUILT, err)
                self.assertIn("AUSTIN", self.f.lookup("K1ABC"))
                generation = self.f.generation()

    def test_a_build_of_less_than_half_is_refused_unless_allowed(self):
        self.first_build()
        generation = self.f.generation()
        status, err = self.f.run("--no-uls")
        self.assert_failed_and_kept(generation, status, err, "--allow-shrink")
        status, err = self.f.run("--no-uls", "--allow-shrink")
        self.assertEqual(status, BUILT, err)
        self.assertIn("VE3ABC", self.f.lookup("VE3ABC"))

    def test_two_runs_at_once_take_turns(self):
        self.f.faults({"/" + WEEKLY: {"stall": 2, "times": 1}})
        args = [KAVUPDATE, "-o", self.f.db, "--cache", self.f.cache,
                "--uls-url", self.f.base + "download/pub/uls/complete/",
                "--uls-daily-url", self.f.base + "download/pub/uls/daily/",
                "--ised-url", self.f.base + "datafiles/", "--retry-wait", "0.05"]
        first = subprocess.Popen(args, stderr=subprocess.PIPE, text=True)
        for _ in range(200):
            if os.path.exists(os.path.join(self.f.cache, "l_amat.zip.part")):
                break
            time.sleep(0.01)
        second = subprocess.run(args, capture_output=True, text=True, timeout=60)
        first_err = first.communicate(timeout=60)[1]
        self.assertEqual(first.returncode, BUILT, first_err)
        self.assertTrue(second.stderr.startswith(
            "kavupdate: waiting for another kavupdate to finish with %s\n" % self.f.cache), second.stderr)
        self.assertEqual(second.returncode, NOTHING_NEW, second.stderr)

    def test_a_changed_gazetteer_is_new(self):
        gazetteer = os.path.join(self.f.root, "gaz.txt")
        header = "GEOID\tALAND\tAWATER\tALAND_SQMI\tAWATER_SQMI\tINTPTLAT\tINTPTLONG\n"
        with open(gazetteer, "w") as f:
            f.write(header + "78701\t1\t1\t1\t1\t30.2700\t-97.7400\n")
        status, err = self.f.run("--zip-points", gazetteer)
        self.assertEqual(status, BUILT, err)
        with open(self.f.db + "/callbkzip.txt") as f:
            self.assertNotIn("89501", f.read())
        status, err = self.f.run("--zip-points", gazetteer)
        self.assertEqual(status, NOTHING_NEW, err)
        with open(gazetteer, "a") as f:
            f.write("89501\t1\t1\t1\t1\t39.5300\t-119.8100\n")
        status, err = self.f.run("--zip-points", gazetteer)
        self.assertEqual(status, BUILT, err)
        with open(self.f.db + "/callbkzip.txt") as f:
            self.assertIn("89501", f.read())

    def test_no_server_to_connect_to(self):
        self.first_build()
        generation = self.f.generation()
        import socket
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            closed = probe.getsockname()[1]
        status, err = self.f.run("--ised-url", "http://127.0.0.1:%d/datafiles/" % closed)
        self.assert_failed_and_kept(generation, status, err, "kavupdate: amateur_delim.zip: failed: ")
        self.assertRegex(err, r"kavupdate: amateur_delim.zip: failed: [^\n]*(connect|Connection refused)"
                              r"[^\n]* \(tried 3 times\)\n")
        status, err = self.f.run()
        self.assertEqual(status, NOTHING_NEW, err)

    def test_redirect_within_loopback_is_followed_and_cut_download_is_resumed(self):
        with open(os.path.join(self.f.served, WEEKLY), "rb") as f:
            self.f.put("moved/l_amat.zip", f.read(), WEEK_START)
        self.f.faults({"/" + WEEKLY: {"redirect": self.f.base + "moved/l_amat.zip"},
                       "/moved/l_amat.zip": {"cut": True, "times": 1}})
        status, err = self.f.run()
        self.assertEqual(status, BUILT, err)
        self.assertIn("kavupdate: l_amat.zip: fetched, resuming an earlier download", source_lines(err))
        ranges = [r for r in self.f.requests() if r["path"] == "/moved/l_amat.zip"]
        self.assertEqual(len(ranges), 2)
        self.assertIsNone(ranges[0]["range"])
        self.assertRegex(ranges[1]["range"], r"^bytes=\d+-$")
        self.assertIsNotNone(ranges[1]["if-range"])

    def test_cut_download_is_resumed_by_the_next_run(self):
        self.f.faults({"/" + WEEKLY: {"cut": True}})
        status, err = self.f.run("--retries", "0")
        self.assertEqual(status, FAILED, err)
        self.assertIsNone(self.f.generation())
        self.assertTrue(os.path.exists(os.path.join(self.f.cache, "l_amat.zip.part")))
        self.f.faults({})
        status, err = self.f.run()
        self.assertEqual(status, BUILT, err)
        self.assertIn("kavupdate: l_amat.zip: fetched, resuming an earlier download", source_lines(err))
        self.assertFalse(os.path.exists(os.path.join(self.f.cache, "l_amat.zip.part")))

    def test_full_disc(self):
        self.first_build()
        generation = self.f.generation()
        self.f.put(WEEKLY, uls_zip(WEEKLY_LICENCES + [licence("1", "K1ABC", "Ann", "Old", "Boston", "MA", "02101"),
                                                      licence("9", "W9BIG", "Di", "Big", "Gary", "IN", "46401")]),
                   WEEK_START + 60)
        self.f.faults({})
        # Too little room for the download, then for the build.
        status, err = self.f.run(limit=32 * 1024)
        self.assert_failed_and_kept(generation, status, err,
                                    "kavupdate: l_amat.zip: failed: cannot write %s/l_amat.zip.part: File too large"
                                    % self.f.cache)
        status, err = self.f.run(limit=96 * 1024)
        self.assert_failed_and_kept(generation, status, err, "kavupdate: the build failed; ")
        self.assertIn("kavbuild: cannot write %s.kavbuild-" % self.f.db, err)
        self.assertIn("File too large", err)
        status, err = self.f.run()
        self.assertEqual(status, BUILT, err)
        self.assertIn("GARY", self.f.lookup("W9BIG"))

    def test_a_day_missing_between_newer_ones_holds_back_the_days_after_it(self):
        # Tuesday is still last week's while Wednesday is new.
        tue = os.path.join(self.f.served, DAILY % "tue")
        os.utime(tue, (WEEK_START - 5 * 86400, WEEK_START - 5 * 86400))
        status, err = self.f.run()
        self.assertEqual(status, FAILED, err)
        self.assertIn("kavupdate: l_am_tue.zip is not newer than the weekly archive while l_am_wed.zip is: "
                      "the dailies from l_am_tue.zip on wait for it\n", err)
        self.assertIn("built %s from l_amat.zip, l_am_mon.zip, amateur_delim.zip\n" % self.f.db, err)
        self.assertIn("DALLAS", self.f.lookup("K1ABC"))
        # Tuesday's archive comes: the rest is applied.
        os.utime(tue, (WEEK_START + 2 * 86400, WEEK_START + 2 * 86400))
        status, err = self.f.run()
        self.assertEqual(status, BUILT, err)
        self.assertIn("AUSTIN", self.f.lookup("K1ABC"))

    def test_https_is_checked_against_the_authorities_named(self):
        f = Fixture(tls=True)
        try:
            # Not an authority of the system's: refused at once, not retried.
            status, err = f.run()
            self.assertEqual(status, FAILED, err)
            self.assertRegex(err, r"kavupdate: l_amat.zip: failed: [^\n]*certificate[^\n]*\n")
            self.assertNotIn("tried", err)
            self.assertIsNone(f.generation())
            status, err = f.run("--ca-file", f.ca)
            self.assertEqual(status, BUILT, err)
            self.assertIn("AUSTIN", f.lookup("K1ABC"))
            # A redirect from HTTPS to plain HTTP is refused, loopback or not.
            wed = "/" + DAILY % "wed"
            f.put(DAILY % "wed", uls_zip([]), WEEK_START + 3 * 86400 + 60)
            f.faults({wed: {"redirect": self.f.base + DAILY % "wed"}})
            status, err = f.run("--ca-file", f.ca)
            self.assertEqual(status, FAILED, err)
            self.assertIn("kavupdate: l_am_wed.zip: failed: redirected from HTTPS to %s, which is refused\n"
                          % (self.f.base + DAILY % "wed"), err)
        finally:
            f.close()

    def test_progress_line_on_a_terminal(self):
        import pty
        main, side = pty.openpty()
        try:
            args = [KAVUPDATE, "-o", self.f.db, "--cache", self.f.cache, "--no-ised",
                    "--uls-url", self.f.base + "download/pub/uls/complete/",
                    "--uls-daily-url", self.f.base + "download/pub/uls/daily/"]
            r = subprocess.run(args, stdin=side, stdout=side, stderr=side, timeout=60)
            os.close(side)
            side = None
            shown = b""
            while True:
                try:
                    piece = os.read(main, 65536)
                except OSError:
                    break
                if not piece:
                    break
                shown += piece
        finally:
            os.close(main)
            if side is not None:
                os.close(side)
        self.assertEqual(r.returncode, BUILT, shown)
        text = shown.decode(errors="replace")
        self.assertRegex(text, r"\rl_amat\.zip: \d+ bytes of \d+ bytes, [\d.]+ MiB/s")
        self.assertIn("kavupdate: l_amat.zip: fetched ", text)

    @unittest.skipUnless(KAVD or len(sys.argv) > 3, "no kavd in this build")
    def test_kavd_serves_the_seeded_database_through_a_failed_update_and_then_loads_the_new_one(self):
        import urllib.error
        import urllib.request
        records = os.path.join(self.f.root, "sample.txt")
        with open(records, "w") as f:
            f.write("W1AW,AMERICAN RADIO RELAY LEAGUE,,,,,,,225 MAIN ST,NEWINGTON,CT,06111,C,,\n")
        subprocess.run([KAVUPDATE, "--seed", records, "-o", self.f.db], check=True, capture_output=True)
        err = open(os.path.join(self.f.root, "kavd.err"), "w+")
        kavd = subprocess.Popen([KAVD, "--db", self.f.db, "--listen", "127.0.0.1:0"], stderr=err)
        try:
            port = None
            for _ in range(100):
                err.seek(0)
                found = re.search(r"listening on 127\.0\.0\.1:(\d+)", err.read())
                if found:
                    port = int(found.group(1))
                    break
                time.sleep(0.05)
            self.assertIsNotNone(port)

            def answer(call):
                try:
                    with urllib.request.urlopen("http://127.0.0.1:%d/v1/call/%s" % (port, call), timeout=10) as r:
                        return r.status, r.read().decode()
                except urllib.error.HTTPError as e:
                    return e.code, e.read().decode()

            self.assertEqual(answer("w1aw")[0], 200)
            self.f.faults({"/" + DAILY % "tue": {"status": 404}})
            status, _ = self.f.run()
            self.assertEqual(status, FAILED)
            self.assertEqual(answer("w1aw")[0], 200)
            self.f.faults({})
            status, out = self.f.run()
            self.assertEqual(status, BUILT, out)
            # No signal: kavd sees its folder's link re-pointed and loads the
            # new database by itself within a few seconds.
            for _ in range(300):
                code, text = answer("k1abc")
                if code == 200:
                    break
                time.sleep(0.05)
            self.assertEqual(code, 200, text)
            self.assertIn("AUSTIN", text)
        finally:
            kavd.terminate()
            kavd.wait()
            err.close()

    def test_command_line(self):
        cases = [
            ([KAVUPDATE, "-o", self.f.db, "--uls-url", "http://example.invalid/"], USAGE,
             "kavupdate: plain HTTP is taken only from this machine's loopback address; "
             "http://example.invalid/ must be an https:// address\nTry 'kavupdate --help'.\n"),
            ([KAVUPDATE], USAGE, "kavupdate: no database folder (-o DIR)\nTry 'kavupdate --help'.\n"),
            ([KAVUPDATE, "-o", self.f.db, "--retries", "x"], USAGE,
             "kavupdate: --retries needs a number from 0 to 20\nTry 'kavupdate --help'.\n"),
            ([KAVUPDATE, "-o", self.f.db, "--no-uls", "--no-ised"], USAGE,
             "kavupdate: --no-uls and --no-ised leave nothing to fetch\nTry 'kavupdate --help'.\n"),
        ]
        for args, status, err in cases:
            with self.subTest(args=args):
                r = subprocess.run(args, capture_output=True, text=True, timeout=30)
                self.assertEqual((r.returncode, r.stderr), (status, err))

    def test_seed_makes_a_first_database_only_once(self):
        records = os.path.join(self.f.root, "sample.txt")
        with open(records, "w") as f:
            f.write("W1AW,AMERICAN RADIO RELAY LEAGUE,,,,,,,225 MAIN ST,NEWINGTON,CT,06111,C,,\n")
        r = subprocess.run([KAVUPDATE, "--seed", records, "-o", self.f.db], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr),
                         (0, "kavupdate: %s holds the records of %s until the first update\n" % (self.f.db, records)))
        self.assertIn("NEWINGTON", self.f.lookup("W1AW"))
        self.first_build()
        r = subprocess.run([KAVUPDATE, "--seed", records, "-o", self.f.db], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("AUSTIN", self.f.lookup("K1ABC"))


if __name__ == "__main__":
    KAVUPDATE, KAV = sys.argv[1], sys.argv[2]
    KAVD = sys.argv[3] if len(sys.argv) > 3 else None
    unittest.main(argv=[sys.argv[0], "-v"])
