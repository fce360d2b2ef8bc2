#!/usr/bin/env python3
"""End-to-end tests: the built velmscraper and velmpacket against the bundled
report service, started by each test on a free loopback port.

usage: harvest_e2e.py --velmscraper PATH --velmpacket PATH --service PATH
                      [GROUP ...] [unittest options]

GROUP is one of harvest, wire, faults, endpoints; without one, all run.
"""

import argparse
import csv
import importlib.util
import io
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from collections import Counter
from fractions import Fraction

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "report-service"))
from service_process import ENDPOINT_PATH, ServiceProcess, child_environment  # noqa: E402

ARGS = None  # the program paths from the command line
DATA = None  # the service module, for the data it serves

SERVICE_NS = "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface"
CLOSING_LINE = "</ROWDATA></DATAPACKET>"
PAGE_SIZE = 100


# --------------------------------------------------------------------------
# Processes

class LoggedRequest:
    """One request as it arrived at the service, byte for byte."""

    def __init__(self, connection, raw):
        self.connection = connection
        self.raw = raw
        head, _, self.body = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.request_line = lines[0]
        self.headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]

    def header(self, name):
        values = [v for n, v in self.headers if n.lower() == name.lower()]
        return values[0] if len(values) == 1 else None

    @property
    def operation(self):
        return ET.fromstring(self.body).find(f"*/{{{SERVICE_NS}}}*").tag.partition("}")[2]

    @property
    def arguments(self):
        call = ET.fromstring(self.body).find(f"*/{{{SERVICE_NS}}}*")
        return {a.tag: a.text or "" for a in call}


class Service(ServiceProcess):
    """The bundled report service on 127.0.0.1 with a free port."""

    def __init__(self, workdir, *options):
        self.stderr_path = os.path.join(workdir, "service.err")
        with open(self.stderr_path, "wb") as stderr:
            try:
                super().__init__(ARGS.service, os.path.join(workdir, "service.log"), *options, stderr=stderr)
            except RuntimeError as error:
                raise AssertionError(f"{error} {self.errors()}") from None

    def errors(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log(self):
        """(number of accepted connections, requests in arrival order)."""
        connections, requests = super().log()
        return connections, [LoggedRequest(connection, raw) for connection, raw in requests]


class Run:
    """One velmscraper run: exit code, standard output bytes, file bytes."""

    def __init__(self, url, path, user="demo", password="demo"):
        result = subprocess.run([ARGS.velmscraper, "-u", user, "-p", password, "-f", path, "-e", url],
                                stdin=subprocess.DEVNULL, capture_output=True, env=child_environment(),
                                timeout=240)
        self.code, self.stdout, self.stderr = result.returncode, result.stdout, result.stderr
        self.file = open(path, "rb").read() if os.path.exists(path) else None


class E2ETest(unittest.TestCase):
    """Gives each test a temporary folder and services stopped on every path."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="velm-e2e-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)

    def start_service(self, *options):
        service = Service(self.workdir, *options)
        self.addCleanup(service.stop)
        return service

    def harvest(self, url, **account):
        return Run(url, os.path.join(self.workdir, "reports.xml"), **account)


def start_class_service(cls, *options):
    """A service and one run against it, shared by the tests of a class."""
    cls.workdir = tempfile.mkdtemp(prefix="velm-e2e-")
    cls.addClassCleanup(shutil.rmtree, cls.workdir, ignore_errors=True)
    cls.service = Service(cls.workdir, *options)
    cls.addClassCleanup(cls.service.stop)
    cls.run_result = Run(cls.service.url(), os.path.join(cls.workdir, "reports.xml"))


# --------------------------------------------------------------------------
# What a harvest of the demo data must leave

def progress(value):
    return str(value) + "\b" * len(str(value))


def percent(fetched, count):
    return round(Fraction(min(fetched, count) * 100, count))  # ties to even


def page_head(page):
    return page[:page.index("</ROWDATA>")]


def page_rows(page):
    return page[page.index("<ROWDATA>") + len("<ROWDATA>"):page.index("</ROWDATA>")]


class StopHarvest(Exception):
    pass


def expected_harvest(data, fail_at=None):
    """(console text, file lines) of a harvest of `data`, or of one that
    fails at the call fail_at = (operation, n), the nth call of it."""
    console, lines, calls = [], [], Counter()

    def call(operation):
        calls[operation] += 1
        if fail_at == (operation, calls[operation]):
            raise StopHarvest

    try:
        call("Login")
        call("GetLookup")
        for name in data.type_names:
            console.append(f"\r\n{name}:")
            count = data.count(name)
            call("SearchCount")
            console.append(progress(0))
            for start in range(1, count + 1, PAGE_SIZE):
                call("Search")
                page = data.page_text(name, start, PAGE_SIZE)
                lines.append(page_rows(page) if lines else page_head(page))
                console.append(progress(percent(start - 1 + PAGE_SIZE, count)))
            console.append(progress(100))
        console.append("\r\n:")
        lines.append(CLOSING_LINE)
        console.append("\r\n")
    except StopHarvest:
        pass
    return "".join(console), lines


def file_bytes(lines):
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


def expected_calls(data):
    """(operation, data type, Start_Row) of every call of a harvest."""
    calls = [("Login", None, None), ("GetLookup", None, None)]
    for name in data.type_names:
        calls.append(("SearchCount", name, None))
        calls += [("Search", name, str(start)) for start in range(1, data.count(name) + 1, PAGE_SIZE)]
    return calls


def packet_rows(csv_text):
    """velmpacket's CSV as a list of dicts."""
    return list(csv.DictReader(io.StringIO(csv_text, newline="")))


def velmpacket(path):
    result = subprocess.run([ARGS.velmpacket, path], capture_output=True, env=child_environment(), timeout=120)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8", "replace")


# --------------------------------------------------------------------------
# The request bodies as the wire format fixes them

ENVELOPE = (
    '<?xml version="1.0"?>'
    '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
    'xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
    'xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">'
    f'<SOAP-ENV:Body xmlns:NS1="{SERVICE_NS}" '
    'SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">'
    "<NS1:{operation}>{arguments}</NS1:{operation}></SOAP-ENV:Body></SOAP-ENV:Envelope>"
)
SEARCH_ARGUMENTS = (
    "Sessionid First_Name Last_Name Defect_No RAID_No Status Data_Type Severity Resolution Project Area "
    "Version keywords workarounds Build_no Resolved_in_Build Since max_return ThePlatform IngoreAutoRep "
    "Start_Row S_Date_Reported E_Date_Reported S_Modified_date E_Modified_date").split()
DATE_ARGUMENTS = {"Since", "S_Date_Reported", "E_Date_Reported", "S_Modified_date", "E_Modified_date"}
TYPES = {"workarounds": "boolean", "max_return": "int", "Start_Row": "int"}


def argument_xml(name, value):
    if name in DATE_ARGUMENTS:
        return f'<{name} xsi:nil="true"/>'
    return f'<{name} xsi:type="xsd:{TYPES.get(name, "string")}">{value}</{name}>'


def request_body(operation, values):
    """The body of a call; `values` gives the non-empty arguments."""
    if operation == "Login":
        names = ["EMail", "Passcode", "ClientID", "Tavo"]
    elif operation == "GetLookup":
        names = ["Sessionid", "lookup_name"]
    else:
        names = [n for n in SEARCH_ARGUMENTS if operation == "Search" or n not in ("max_return", "Start_Row")]
    values = {"workarounds": "false", **values}
    arguments = "".join(argument_xml(n, values.get(n, "")) for n in names)
    return ENVELOPE.format(operation=operation, arguments=arguments)


def normalized(body):
    """Folds what the serializer may choose freely: white space between the
    top-level nodes and <a></a> against <a/>."""
    body = re.sub(r"^(<\?xml[^>]*\?>)\s+", r"\1", body).rstrip()
    return re.sub(r"<([\w:]+)((?:\s[^<>]*)?)></\1>", r"<\1\2/>", body)


# --------------------------------------------------------------------------
# Tests

class HarvestTest(E2ETest):
    """A whole harvest leaves the exact file and console bytes."""

    def check_run(self, run, data):
        console, lines = expected_harvest(data)
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(run.stdout.decode("utf-8"), console)
        self.assertEqual(run.file, file_bytes(lines))
        self.assertEqual(run.stderr, b"")

    def test_small_data_sets_byte_for_byte(self):
        # 0: the file is the closing line alone; 1: one page of one row;
        # 250: a type with two pages and types whose head is not theirs.
        for reports in (0, 1, 250):
            with self.subTest(reports=reports):
                service = self.start_service("--reports", str(reports))
                self.check_run(self.harvest(service.url()), DATA.DemoData(reports))

    def test_default_data_set_whole_and_readable(self):
        service = self.start_service()
        run = self.harvest(service.url())
        data = DATA.DemoData()
        self.check_run(run, data)
        code, text, errors = velmpacket(os.path.join(self.workdir, "reports.xml"))
        self.assertEqual(code, 0, errors)
        rows = packet_rows(text)
        reports = [r for name in data.type_names for r in data.reports[name]]
        self.assertEqual(len(rows), len(reports))
        for row, report in zip(rows, reports):
            for field in ("DEFECT_NO", "DATA_TYPE", "TITLE", "REPORTED_BY", "ASSIGNED_TO", "VOTES", "DESCRIPTION"):
                self.assertEqual(row[field], report.get(field, ""), (field, report["DEFECT_NO"]))

    def test_runs_that_need_more_than_one_call_or_a_pause(self):
        special = {"user": "jürgen.müller@example.com", "password": "p&<w\"'>ß d"}
        cases = {
            "empty session": (["--empty-session"], {}),
            "slow answers": (["--slow", "0.3:Login", "--slow", "0.3:Search:2"], {}),
            "account with XML and non-ASCII characters": (
                ["--user", special["user"], "--password", special["password"]], special),
        }
        data = DATA.DemoData(250)
        for name, (options, account) in cases.items():
            with self.subTest(name):
                service = self.start_service("--reports", "250", *options)
                self.check_run(self.harvest(service.url(), **account), data)
                if name == "empty session":
                    # Every call after the first Login is preceded by another Login.
                    operations = [r.operation for r in service.log()[1]]
                    self.assertEqual(operations[0::2], ["Login"] * len(operations[0::2]))
                    self.assertEqual(operations[1::2], [c[0] for c in expected_calls(data)[1:]])


class WireTest(E2ETest):
    """What arrives at the service: one connection, the calls in order, the request bytes."""

    @classmethod
    def setUpClass(cls):
        start_class_service(cls, "--reports", "250")
        cls.connections, cls.requests = cls.service.log()
        cls.data = DATA.DemoData(250)

    def test_run_succeeds(self):
        self.assertEqual(self.run_result.code, 0, self.run_result.stdout)

    def test_one_connection_for_the_whole_run(self):
        self.assertEqual(self.connections, 1)
        self.assertEqual({r.connection for r in self.requests}, {1})

    def test_calls_in_order_with_their_arguments(self):
        calls = [(r.operation, r.arguments.get("Data_Type"), r.arguments.get("Start_Row")) for r in self.requests]
        self.assertEqual(calls, expected_calls(self.data))
        session = self.requests[1].arguments["Sessionid"]
        self.assertRegex(session, r"^\{[0-9A-F-]{36}\}$")
        self.assertEqual({r.arguments.get("Sessionid") for r in self.requests[1:]}, {session})

    def test_request_line_and_headers(self):
        for request in self.requests:
            with self.subTest(request.operation):
                self.assertEqual(request.request_line, f"POST {ENDPOINT_PATH} HTTP/1.1")
                names = [n for n, _ in request.headers]
                self.assertCountEqual(names, ["User-Agent", "SOAPAction", "Content-Type", "Host", "Content-Length"])
                self.assertLess(names.index("SOAPAction"), names.index("Content-Type"))
                self.assertEqual(request.header("User-Agent"), "Halden SOAP 1.3")
                self.assertEqual(request.header("SOAPAction"), f'"{SERVICE_NS}#{request.operation}"')
                self.assertEqual(request.header("Content-Type"), "text/xml; charset=utf-8")
                self.assertEqual(request.header("Host"), f"127.0.0.1:{self.service.port}")
                self.assertEqual(request.header("Content-Length"), str(len(request.body)))

    def test_request_bodies(self):
        session = self.requests[1].arguments["Sessionid"]
        first_type = self.data.type_names[0]  # non-ASCII: must arrive as UTF-8
        expected = {
            "Login": request_body("Login", {"EMail": "demo", "Passcode": "demo"}),
            "GetLookup": request_body("GetLookup", {"Sessionid": session, "lookup_name": "Type"}),
            "SearchCount": request_body("SearchCount", {"Sessionid": session, "Data_Type": first_type}),
            "Search": request_body("Search", {"Sessionid": session, "Data_Type": "Bug",
                                              "max_return": "100", "Start_Row": "101"}),
        }
        firsts = {}
        for request in self.requests:
            if request.arguments.get("Start_Row") in (None, "101"):
                firsts.setdefault(request.operation, request)
        for operation, body in expected.items():
            with self.subTest(operation):
                actual = firsts[operation].body
                self.assertTrue(actual.startswith(b'<?xml version="1.0"?>'), actual[:40])
                self.assertEqual(normalized(actual.decode("utf-8")), normalized(body))


class LongRequestTest(E2ETest):
    """A request body above 32768 bytes goes out whole, with its length announced."""

    def test_login_with_a_long_password(self):
        password = "geheim-" * 6000  # 42000 bytes in the Login body alone
        service = self.start_service("--reports", "10", "--password", password)
        run = self.harvest(service.url(), password=password)
        self.assertEqual(run.code, 0, run.stdout)
        login = service.log()[1][0]
        self.assertGreater(len(login.body), 32768)
        self.assertEqual(login.header("Content-Length"), str(len(login.body)))
        self.assertCountEqual([n for n, _ in login.headers],
                              ["User-Agent", "SOAPAction", "Content-Type", "Host", "Content-Length"])
        self.assertEqual(login.arguments["Passcode"], password)


class FaultTest(E2ETest):
    """Each failure ends the run with its one line, exit code 1, and the
    file keeps every line written before it."""

    REPORTS = 250
    CASES = [
        # (service options, password, failing call, failure line)
        ([], "falsch", ("Login", 1),
         "ERemotableException: Anmeldung fehlgeschlagen: Benutzername oder Kennwort ist falsch"),
        (["--fault-on", "Search:2"], "demo", ("Search", 2),
         "ERemotableException: Interner Fehler bei Search: Datenbank nicht verfügbar"),
        (["--html-error", "GetLookup"], "demo", ("GetLookup", 1),
         "ESOAPHTTPException: Empfang von Inhalt mit ungültigen Einstellungen für Inhaltstyp: text/html"
         ' - SOAP erwartet "text/xml"'),
        (["--status", "404:Search:3"], "demo", ("Search", 3), "ESOAPHTTPException: Not Found (404) - '{url}'"),
        (["--status", "503:SearchCount:2"], "demo", ("SearchCount", 2),
         "ESOAPHTTPException: Service Unavailable (503) - '{url}'"),
        (["--drop", "Search"], "demo", ("Search", 1),
         re.compile(r"ESOAPHTTPException: \S.* - URL:{url} - SOAPAction:" + re.escape(SERVICE_NS) + "#Search")),
        (["--drop", "Login"], "demo", ("Login", 1),
         re.compile(r"ESOAPHTTPException: \S.* - URL:{url} - SOAPAction:" + re.escape(SERVICE_NS) + "#Login")),
        (["--truncate-payload", "Search:2"], "demo", ("Search", 2), "EDBClient: Mismatch in datapacket."),
        (["--corrupt-payload", "Search:3"], "demo", ("Search", 3), "EZDecompressionError: data error"),
        (["--corrupt-payload", "Login"], "demo", ("Login", 1), "EZDecompressionError: data error"),
        (["--missing-column"], "demo", ("GetLookup", 1),
         "EDatabaseError: Das Feld 'LOOKUP_VALUE' wurde nicht gefunden"),
    ]

    def test_failures(self):
        data = DATA.DemoData(self.REPORTS)
        for options, password, fail_at, line in self.CASES:
            with self.subTest(" ".join(options) or "wrong password"):
                service = self.start_service("--reports", str(self.REPORTS), *options)
                run = self.harvest(service.url(), password=password)
                console, lines = expected_harvest(data, fail_at)
                self.assertEqual(run.code, 1, run.stdout)
                stdout = run.stdout.decode("utf-8")
                self.assertTrue(stdout.startswith(console) and stdout.endswith("\r\n"), repr(stdout))
                failure = stdout[len(console):-2]
                if isinstance(line, str):
                    self.assertEqual(failure, line.format(url=service.url()))
                else:
                    self.assertRegex(failure, "^" + line.pattern.format(url=re.escape(service.url())) + "$")
                self.assertEqual(run.file, file_bytes(lines))


class EndpointTest(E2ETest):
    """Endpoints that cannot be reached, may not be used, or speak https."""

    def test_connection_refused(self):
        with socket.socket() as unused:  # bound, never listening: connections are refused
            unused.bind(("127.0.0.1", 0))
            url = f"http://127.0.0.1:{unused.getsockname()[1]}{ENDPOINT_PATH}"
            run = self.harvest(url)
        self.assertEqual(run.code, 1)
        self.assertRegex(run.stdout.decode("utf-8"),
                         rf"^ESOAPHTTPException: \S.* - URL:{re.escape(url)} - SOAPAction:{SERVICE_NS}#Login\r\n$")
        self.assertEqual(run.file, b"")

    def test_unusable_url_fails_before_any_traffic(self):
        service = self.start_service("--reports", "10")
        for url in (service.url().replace("http:", "ftp:"), f"127.0.0.1:{service.port}{ENDPOINT_PATH}"):
            with self.subTest(url):
                run = self.harvest(url)
                self.assertEqual(run.code, 1)
                self.assertEqual(run.stdout.decode("utf-8"),
                                 f"ESOAPHTTPException: Ungültige URL '{url}' - unterstützt nur Schemata "
                                 "'http' und 'https'\r\n")
                self.assertEqual(run.file, b"")
        self.assertEqual(service.log(), (0, []))

    def test_https_with_self_signed_certificate(self):
        openssl = shutil.which("openssl")
        if not openssl:
            self.skipTest("openssl not found: it makes the test's self-signed certificate")
        cert, key = os.path.join(self.workdir, "cert.pem"), os.path.join(self.workdir, "key.pem")
        # Self-signed and issued to another name than 127.0.0.1: both are to be ignored.
        subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=report-service.invalid", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=120)
        service = self.start_service("--reports", "250", "--tls", f"{cert}:{key}")
        run = self.harvest(service.url("https"))
        console, lines = expected_harvest(DATA.DemoData(250))
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(run.stdout.decode("utf-8"), console)
        self.assertEqual(run.file, file_bytes(lines))
        self.assertEqual(service.log()[0], 1)


GROUPS = {
    "harvest": [HarvestTest],
    "wire": [WireTest, LongRequestTest],
    "faults": [FaultTest],
    "endpoints": [EndpointTest],
}


def main():
    global ARGS, DATA
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velmscraper", required=True)
    parser.add_argument("--velmpacket", required=True)
    parser.add_argument("--service", required=True)
    ARGS, rest = parser.parse_known_args()
    groups = [g for g in rest if g in GROUPS] or list(GROUPS)
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    module = importlib.util.spec_from_file_location("report_service", ARGS.service)
    DATA = importlib.util.module_from_spec(module)
    module.loader.exec_module(DATA)
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for g in groups for case in GROUPS[g])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
