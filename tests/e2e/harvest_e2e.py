#!/usr/bin/env python3
"""End-to-end tests: the built velmscraper and velmpacket against the bundled
report service, started by each test on a free loopback port.

usage: harvest_e2e.py --velmscraper PATH --velmpacket PATH --service PATH
                      [GROUP ...] [unittest options]

GROUP is one of harvest, wire, faults, endpoints, safety, retries, resume; without one, all run.
"""

import argparse
import csv
import fcntl
import importlib.util
import io
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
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
USAGE_LINE = b"please provide user name (-u), password (-p) and target file (-f) as parameters\r\n"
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


def read_or_none(path):
    return open(path, "rb").read() if os.path.exists(path) else None


class Run:
    """One velmscraper run: exit code, standard output and error bytes, the
    bytes of the file and of its .partial companion (None where absent)."""

    def __init__(self, url, path, user="demo", password="demo", options=(), env=None, stdin=b""):
        args = [ARGS.velmscraper, "-u", user, "-f", path, "-e", url, *options]
        if password is not None:
            args[1:1] = ["-p", password]
        result = subprocess.run(args, input=stdin, capture_output=True,
                                env={**child_environment(), **(env or {})}, timeout=240)
        self.code, self.stdout, self.stderr = result.returncode, result.stdout, result.stderr
        self.file = read_or_none(path)
        self.partial = read_or_none(path + ".partial")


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
        return Run(url, self.output_path(), **account)

    def output_path(self):
        return os.path.join(self.workdir, "reports.xml")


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


EXIT_FAILURE, EXIT_USAGE, EXIT_OUTPUT_FILE, EXIT_TRANSPORT, EXIT_SERVICE_FAULT = 1, 2, 3, 4, 5


class FaultTest(E2ETest):
    """Each failure ends the run with its one line and the exit code of its
    kind; FILE stays as it was and FILE.partial keeps every line written
    before the failure."""

    REPORTS = 250
    CASES = [
        # (service options, password, failing call, exit code, failure line)
        ([], "falsch", ("Login", 1), EXIT_SERVICE_FAULT,
         "ERemotableException: Anmeldung fehlgeschlagen: Benutzername oder Kennwort ist falsch"),
        (["--fault-on", "Search:2"], "demo", ("Search", 2), EXIT_SERVICE_FAULT,
         "ERemotableException: Interner Fehler bei Search: Datenbank nicht verfügbar"),
        (["--html-error", "GetLookup"], "demo", ("GetLookup", 1), EXIT_TRANSPORT,
         "ESOAPHTTPException: Empfang von Inhalt mit ungültigen Einstellungen für Inhaltstyp: text/html"
         ' - SOAP erwartet "text/xml"'),
        (["--status", "404:Search:3"], "demo", ("Search", 3), EXIT_TRANSPORT,
         "ESOAPHTTPException: Not Found (404) - '{url}'"),
        (["--status", "503:SearchCount:2"], "demo", ("SearchCount", 2), EXIT_TRANSPORT,
         "ESOAPHTTPException: Service Unavailable (503) - '{url}'"),
        (["--drop", "Search"], "demo", ("Search", 1), EXIT_TRANSPORT,
         re.compile(r"ESOAPHTTPException: \S.* - URL:{url} - SOAPAction:" + re.escape(SERVICE_NS) + "#Search")),
        (["--drop", "Login"], "demo", ("Login", 1), EXIT_TRANSPORT,
         re.compile(r"ESOAPHTTPException: \S.* - URL:{url} - SOAPAction:" + re.escape(SERVICE_NS) + "#Login")),
        (["--truncate-payload", "Search:2"], "demo", ("Search", 2), EXIT_FAILURE,
         "EDBClient: Mismatch in datapacket."),
        (["--corrupt-payload", "Search:3"], "demo", ("Search", 3), EXIT_FAILURE, "EZDecompressionError: data error"),
        (["--corrupt-payload", "Login"], "demo", ("Login", 1), EXIT_FAILURE, "EZDecompressionError: data error"),
        (["--missing-column"], "demo", ("GetLookup", 1), EXIT_FAILURE,
         "EDatabaseError: Das Feld 'LOOKUP_VALUE' wurde nicht gefunden"),
    ]

    def test_failures(self):
        data = DATA.DemoData(self.REPORTS)
        for options, password, fail_at, code, line in self.CASES:
            with self.subTest(" ".join(options) or "wrong password"):
                service = self.start_service("--reports", str(self.REPORTS), *options)
                run = self.harvest(service.url(), password=password)
                console, lines = expected_harvest(data, fail_at)
                self.assertEqual(run.code, code, run.stdout)
                stdout = run.stdout.decode("utf-8")
                self.assertTrue(stdout.startswith(console) and stdout.endswith("\r\n"), repr(stdout))
                failure = stdout[len(console):-2]
                if isinstance(line, str):
                    self.assertEqual(failure, line.format(url=service.url()))
                else:
                    self.assertRegex(failure, "^" + line.pattern.format(url=re.escape(service.url())) + "$")
                self.assertIsNone(run.file)
                self.assertEqual(run.partial, file_bytes(lines))
                os.remove(self.output_path() + ".partial")


class EndpointTest(E2ETest):
    """Endpoints that cannot be reached, may not be used, or speak https."""

    def test_connection_refused(self):
        with socket.socket() as unused:  # bound, never listening: connections are refused
            unused.bind(("127.0.0.1", 0))
            url = f"http://127.0.0.1:{unused.getsockname()[1]}{ENDPOINT_PATH}"
            run = self.harvest(url)
        self.assertEqual(run.code, EXIT_TRANSPORT)
        self.assertRegex(run.stdout.decode("utf-8"),
                         rf"^ESOAPHTTPException: \S.* - URL:{re.escape(url)} - SOAPAction:{SERVICE_NS}#Login\r\n$")
        self.assertIsNone(run.file)
        self.assertEqual(run.partial, b"")

    def test_unusable_url_fails_before_any_traffic(self):
        service = self.start_service("--reports", "10")
        for url in (service.url().replace("http:", "ftp:"), f"127.0.0.1:{service.port}{ENDPOINT_PATH}"):
            with self.subTest(url):
                run = self.harvest(url)
                self.assertEqual(run.code, EXIT_TRANSPORT)
                self.assertEqual(run.stdout.decode("utf-8"),
                                 f"ESOAPHTTPException: Ungültige URL '{url}' - unterstützt nur Schemata "
                                 "'http' und 'https'\r\n")
                self.assertIsNone(run.file)
        self.assertEqual(service.log(), (0, []))

    def make_certificate(self, name, *extensions):
        """A self-signed certificate and its key (PEM files)."""
        openssl = shutil.which("openssl")
        if not openssl:
            self.skipTest("openssl not found: it makes the test's self-signed certificates")
        cert, key = (os.path.join(self.workdir, f"{name}.{part}.pem") for part in ("cert", "key"))
        subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-keyout", key, "-out", cert, *extensions],
                       check=True, capture_output=True, timeout=120)
        return cert, key

    def test_https_peer_is_verified(self):
        # Issued to another name than 127.0.0.1 by nobody the system trusts.
        stranger = self.make_certificate("stranger", "-subj", "/CN=report-service.invalid")
        # Issued to 127.0.0.1, trusted once its own file is named.
        loopback = self.make_certificate("loopback", "-subj", "/CN=velm test service",
                                         "-addext", "subjectAltName=IP:127.0.0.1")
        console, lines = expected_harvest(DATA.DemoData(250))
        cases = [
            # (certificate, options, refusal text or None for a complete harvest)
            (stranger, [], "SSL certificate problem: self-signed certificate"),
            (loopback, [], "SSL certificate problem: self-signed certificate"),
            (stranger, ["--cacert", stranger[0]],
             re.compile(r"SSL: .*(subject name|host name).* '127\.0\.0\.1'")),
            (loopback, ["--cacert", loopback[0]], None),
            (loopback, ["--cacert=" + stranger[0]], "SSL certificate problem: self-signed certificate"),
            (stranger, ["--insecure"], None),
        ]
        for (cert, key), options, refusal in cases:
            with self.subTest(certificate=os.path.basename(cert), options=options):
                service = self.start_service("--reports", "250", "--tls", f"{cert}:{key}")
                url = service.url("https")
                before = read_or_none(self.output_path())
                run = self.harvest(url, options=options)
                if refusal is None:
                    self.assertEqual(run.code, 0, run.stdout)
                    self.assertEqual(run.stdout.decode("utf-8"), console)
                    self.assertEqual(run.file, file_bytes(lines))
                    self.assertEqual(service.log()[0], 1)
                else:
                    self.assertEqual(run.code, EXIT_TRANSPORT, run.stdout)
                    pattern = refusal.pattern if isinstance(refusal, re.Pattern) else re.escape(refusal)
                    self.assertRegex(run.stdout.decode("utf-8"),
                                     f"^ESOAPHTTPException: {pattern} - URL:{re.escape(url)} - "
                                     f"SOAPAction:{re.escape(SERVICE_NS)}#Login\r\n$")
                    self.assertEqual(service.log()[1], [], "no request, so no password, left the machine")
                    self.assertEqual(run.file, before)
                service.stop()


class SafetyTest(E2ETest):
    """The password off the command line, the last good file kept, the lock,
    and usage errors with their exit code."""

    def setUp(self):
        super().setUp()
        self.service = self.start_service("--reports", "150")
        self.console, self.lines = expected_harvest(DATA.DemoData(150))

    def assert_complete(self, run):
        self.assertEqual(run.code, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout.decode("utf-8"), self.console)
        self.assertEqual(run.file, file_bytes(self.lines))
        self.assertIsNone(run.partial)
        self.assertNotIn(b"demo", run.stderr)

    def test_password_sources(self):
        password_file = os.path.join(self.workdir, "password")
        with open(password_file, "wb") as f:
            f.write(b"demo\r\nnot the password\r\n")
        cases = {
            "password file": dict(options=["--password-file", password_file]),
            "password file from standard input": dict(options=["--password-file", "-"], stdin=b"demo\n"),
            "environment": dict(env={"VELMSCRAPER_PASSWORD": "demo"}),
            "-p before the others": dict(password="demo", options=["--password-file", os.devnull],
                                         env={"VELMSCRAPER_PASSWORD": "falsch"}),
        }
        for name, how in cases.items():
            with self.subTest(name):
                self.assert_complete(self.harvest(self.service.url(), **{"password": None, **how}))
        logins = [r.arguments["Passcode"] for r in self.service.log()[1] if r.operation == "Login"]
        self.assertEqual(logins, ["demo"] * len(cases))

    def test_no_password_anywhere_is_the_usage_line(self):
        run = self.harvest(self.service.url(), password=None)
        self.assertEqual((run.code, run.stdout, run.stderr), (EXIT_USAGE, USAGE_LINE, b""))
        run = self.harvest(self.service.url(), password=None, options=["--password-file", "/nonexistent/pw"])
        self.assertEqual((run.code, run.stdout), (EXIT_USAGE, USAGE_LINE))
        self.assertEqual(run.stderr, b"velmscraper: cannot open password file /nonexistent/pw: "
                                     b"No such file or directory\n")
        self.assertEqual(self.service.log(), (0, []))
        self.assertIsNone(run.file)
        self.assertIsNone(run.partial)

    def run_on_terminal(self, stop_at_prompt=False):
        """velmscraper without a password on a pseudo-terminal: types the
        password at the prompt, or interrupts it there. Returns (exit status,
        what the terminal showed, whether echo was on afterwards)."""
        master, slave = pty.openpty()
        args = [ARGS.velmscraper, "-u", "demo", "-f", self.output_path(), "-e", self.service.url()]
        process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=child_environment(),
                                   start_new_session=True)
        shown = b""
        try:
            deadline = time.monotonic() + 60
            while b"Password for demo: " not in shown and time.monotonic() < deadline:
                if select.select([master], [], [], 1)[0]:
                    shown += os.read(master, 4096)
            # Typing starts once the echo is off, as a person would after the prompt.
            while termios.tcgetattr(slave)[3] & termios.ECHO and time.monotonic() < deadline:
                time.sleep(0.01)
            if stop_at_prompt:
                process.send_signal(signal.SIGINT)
            else:
                os.write(master, b"demo\n")
            status = process.wait(120)
            while select.select([master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            echo_on = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            os.close(master)
            os.close(slave)
        return status, shown, echo_on

    def test_password_prompt_on_a_terminal(self):
        status, shown, echo_on = self.run_on_terminal()
        self.assertEqual(status, 0, shown)
        prompt = b"Password for demo: "
        self.assertTrue(shown.startswith(prompt), shown)
        # The typed password is not echoed: only the line end the prompt adds follows it.
        self.assertTrue(shown[len(prompt):].startswith(b"\r\n\r\r\n"), shown)
        self.assertTrue(echo_on)
        self.assertEqual(read_or_none(self.output_path()), file_bytes(self.lines))

    def test_interrupted_prompt_restores_the_echo(self):
        status, shown, echo_on = self.run_on_terminal(stop_at_prompt=True)
        self.assertEqual(status, -signal.SIGINT, shown)
        self.assertTrue(echo_on)
        self.assertEqual(self.service.log(), (0, []))

    def test_a_failed_run_keeps_the_last_good_file(self):
        good = b"the previous complete harvest\r\n"
        with socket.socket() as unused:  # bound, never listening: connections are refused
            unused.bind(("127.0.0.1", 0))
            refused = f"http://127.0.0.1:{unused.getsockname()[1]}{ENDPOINT_PATH}"
            failing = [("wrong password", self.service.url(), "falsch", EXIT_SERVICE_FAULT),
                       ("connection refused", refused, "demo", EXIT_TRANSPORT)]
            for name, url, password, code in failing:
                with self.subTest(name):
                    with open(self.output_path(), "wb") as f:
                        f.write(good)
                    os.chmod(self.output_path(), 0o640)
                    run = self.harvest(url, password=password)
                    self.assertEqual(run.code, code, run.stdout)
                    self.assertEqual(run.file, good)
                    self.assertEqual(os.stat(self.output_path()).st_mode & 0o777, 0o640)
        faulty = self.start_service("--reports", "250", "--fault-on", "Search:2")
        run = self.harvest(faulty.url())
        self.assertEqual(run.code, EXIT_SERVICE_FAULT)
        self.assertEqual(run.file, good)
        self.assertEqual(run.partial, file_bytes(expected_harvest(DATA.DemoData(250), ("Search", 2))[1]))
        # The next complete run replaces the file, keeps its mode and leaves no partial file.
        run = self.harvest(self.service.url())
        self.assert_complete(run)
        self.assertEqual(os.stat(self.output_path()).st_mode & 0o777, 0o640)

    def test_a_second_run_on_the_same_file_changes_nothing(self):
        partial = self.output_path() + ".partial"
        with open(partial, "wb") as holder:
            holder.write(b"lines of the first run\r\n")
            holder.flush()
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            run = self.harvest(self.service.url())
        self.assertEqual(run.code, EXIT_OUTPUT_FILE, run.stdout)
        self.assertRegex(run.stdout.decode("utf-8"),
                         rf'^EFCreateError: Datei "{re.escape(self.output_path())}" kann nicht erstellt werden\. \S.*\r\n$')
        self.assertIsNone(run.file)
        self.assertEqual(run.partial, b"lines of the first run\r\n")
        self.assertEqual(self.service.log(), (0, []))

    def test_usage_errors(self):
        account = ["-u", "demo", "-p", "demo", "-f", self.output_path()]
        cases = {
            "-e last": (account + ["-e"], b"velmscraper: -e needs a URL\n"),
            "-e: empty": (["-e:"] + account, b"velmscraper: -e needs a URL\n"),
            "--cacert last": (account + ["-e", self.service.url(), "--cacert"],
                              b"velmscraper: option '--cacert' needs a value\n"),
        }
        for name, (args, note) in cases.items():
            with self.subTest(name):
                result = subprocess.run([ARGS.velmscraper, *args], stdin=subprocess.DEVNULL, capture_output=True,
                                        env=child_environment(), timeout=60)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (EXIT_USAGE, USAGE_LINE, note))
        self.assertEqual(self.service.log(), (0, []))
        self.assertIsNone(read_or_none(self.output_path()))


class UnixToolTest(E2ETest):
    """The built programs as a shell user meets them: help, the quiet run,
    an unknown long option, velmpacket started on a terminal without a file."""

    def setUp(self):
        super().setUp()
        self.service = self.start_service("--reports", "150")

    def command(self, program, *args, **kwargs):
        return subprocess.run([program, *args], capture_output=True, env=child_environment(), timeout=60,
                              **{"stdin": subprocess.DEVNULL, **kwargs})

    def test_help_is_plain_text(self):
        for program in (ARGS.velmscraper, ARGS.velmpacket):
            for flag in ("-h", "--help"):
                with self.subTest(program=os.path.basename(program), flag=flag):
                    result = self.command(program, flag)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertTrue(result.stdout.startswith(b"usage: " + os.path.basename(program).encode()))
                    self.assertNotIn(b"\r", result.stdout)

    def test_quiet_run_shows_nothing_but_a_failure(self):
        console, lines = expected_harvest(DATA.DemoData(150))
        for flag in ("-q", "--quiet"):
            with self.subTest(flag):
                run = self.harvest(self.service.url(), options=[flag])
                self.assertEqual((run.code, run.stdout, run.stderr), (0, b"", b""))
                self.assertEqual(run.file, file_bytes(lines))
        # Every Search fails, so both runs end inside the first data type.
        faulty = self.start_service("--reports", "250", "--fault-on", "Search")
        loud = self.harvest(faulty.url())
        quiet = self.harvest(faulty.url(), options=["-q"])
        self.assertEqual((quiet.code, loud.code), (EXIT_SERVICE_FAULT, EXIT_SERVICE_FAULT))
        self.assertRegex(quiet.stdout, rb"^ERemotableException: [^\r\n]+\r\n$")
        self.assertTrue(loud.stdout.endswith(quiet.stdout), loud.stdout)

    def test_an_unknown_long_option_is_a_usage_error(self):
        run = self.harvest(self.service.url(), options=["--bogus"])
        self.assertEqual((run.code, run.stdout, run.stderr),
                         (EXIT_USAGE, USAGE_LINE, b"velmscraper: unknown option '--bogus'\n"))
        run = self.harvest(self.service.url(), options=["--max-time", "soon"])
        self.assertEqual((run.code, run.stdout), (EXIT_USAGE, USAGE_LINE))
        self.assertIn(b"'--max-time'", run.stderr)
        self.assertEqual(self.service.log(), (0, []))
        self.assertIsNone(run.file)

    def test_velmpacket_on_a_terminal_without_a_file(self):
        master, slave = pty.openpty()
        try:
            # End-of-file typed ahead: should it read the terminal after all, it fails instead of waiting.
            os.write(master, b"\x04")
            waiting = self.command(ARGS.velmpacket, stdin=slave)
            packet = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "sample.xml")
            converted = self.command(ARGS.velmpacket, "--json", packet, stdin=slave)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(waiting.returncode, EXIT_USAGE)
        self.assertEqual(waiting.stdout, b"")
        self.assertIn(b"usage: velmpacket", waiting.stderr)
        self.assertEqual((converted.returncode, converted.stderr), (0, b""))
        self.assertEqual(converted.stdout.count(b"\n"), 12)


class HostileServiceTest(E2ETest):
    """A service that tries to exhaust memory or time, or to reach the
    terminal through its texts: each attempt ends in one short, clean
    failure line (or, for bytes XML cannot carry, a readable file and a
    warning), within bounded memory and time."""

    REPORTS = 250

    def failing_run(self, options, fail_at, code, run_options=()):
        """Runs against a service with `options`; returns (failure line, run)
        after checking the console up to it, the exit code and the partial file."""
        service = self.start_service("--reports", str(self.REPORTS), *options)
        started = time.monotonic()
        run = Run(service.url(), self.output_path(), options=run_options)
        self.elapsed = time.monotonic() - started
        console, lines = expected_harvest(DATA.DemoData(self.REPORTS), fail_at)
        self.assertEqual(run.code, code, run.stdout[-500:])
        stdout = run.stdout.decode("utf-8")
        self.assertTrue(stdout.startswith(console) and stdout.endswith("\r\n"), repr(stdout[-500:]))
        self.assertEqual(run.partial, file_bytes(lines))
        return stdout[len(console):-2], service

    def test_zlib_bomb_is_refused_at_the_text_limit(self):
        line, _ = self.failing_run(["--bomb", "1:Search:2"], ("Search", 2), EXIT_FAILURE)
        self.assertEqual(line, "EZDecompressionError: payload too large: its packet text exceeds 256 MiB")

    def test_body_above_the_limit_stops_the_call(self):
        line, service = self.failing_run(["--huge-body", "300:Search"], ("Search", 1), EXIT_TRANSPORT)
        self.assertEqual(line, f"ESOAPHTTPException: Response body larger than 256 MiB - URL:{service.url()}"
                               f" - SOAPAction:{SERVICE_NS}#Search")

    def test_max_time_ends_a_trickling_answer(self):
        line, service = self.failing_run(["--trickle", "0.2:Search:2"], ("Search", 2), EXIT_TRANSPORT,
                                         run_options=["--max-time", "2"])
        self.assertEqual(line, f"ESOAPHTTPException: Timeout was reached - URL:{service.url()}"
                               f" - SOAPAction:{SERVICE_NS}#Search")
        self.assertLess(self.elapsed, 30)

    def test_peer_texts_are_cut_and_reach_the_terminal_without_controls(self):
        def clean(text):
            return "".join("?" if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c for c in text)

        fault = DATA.HOSTILE_FAULT.replace("\r\n", "\n")  # as XML reads it
        cases = [
            (["--hostile-reason", "Search:2"], EXIT_TRANSPORT,
             "ESOAPHTTPException: " + clean(DATA.HOSTILE_REASON[:197]) + "... (503) - '{url}'"),
            (["--hostile-fault", "Search:2"], EXIT_SERVICE_FAULT,
             "ERemotableException: " + clean(fault[:197]) + "..."),
        ]
        for options, code, expected in cases:
            with self.subTest(options[0]):
                line, service = self.failing_run(options, ("Search", 2), code)
                self.assertEqual(line, expected.format(url=service.url()))
                os.remove(self.output_path() + ".partial")

    def test_credentials_in_the_endpoint_never_show(self):
        service = self.start_service("--reports", "10", "--status", "404:Search")
        url = service.url().replace("://", "://jo:geheim@")
        run = Run(url, self.output_path())
        self.assertEqual(run.code, EXIT_TRANSPORT)
        self.assertNotIn(b"geheim", run.stdout + run.stderr)
        self.assertIn(("'" + service.url().replace("://", "://***@") + "'\r\n").encode(), run.stdout)

    def test_bytes_xml_cannot_carry_become_question_marks_with_a_warning(self):
        service = self.start_service("--reports", str(self.REPORTS), "--nul-in-page", "Search:1")
        run = self.harvest(service.url())
        self.assertEqual(run.code, 0, run.stdout[-300:])
        data = DATA.DemoData(self.REPORTS)
        first_type = next(name for name in data.type_names if data.count(name) > 0)  # of the first Search
        self.assertEqual(run.stderr.decode("utf-8"),
                         f'velmscraper: data type "{first_type}", page from row 1: 2 characters that XML cannot'
                         " carry written as '?'\n")
        self.assertNotIn(b"\x00", run.file)
        self.assertNotIn(b"\x1b", run.file)
        self.assertEqual(run.file.count(b'="??'), 1)
        converted = subprocess.run([ARGS.velmpacket, self.output_path()], capture_output=True, timeout=60)
        self.assertEqual((converted.returncode, converted.stderr), (0, b""))
        rows = list(csv.reader(io.StringIO(converted.stdout.decode("utf-8"), newline="")))
        self.assertEqual(len(rows), 1 + self.REPORTS)


class RetryTest(E2ETest):
    """With --retries a call that failed in passing is sent again and the
    harvest completes as if nothing happened; standard error tells of each
    retry; what the service answered itself is never sent again."""

    REPORTS = 250

    def setUp(self):
        super().setUp()
        self.data = DATA.DemoData(self.REPORTS)

    def retrying_run(self, service_options, run_options):
        service = self.start_service("--reports", str(self.REPORTS), *service_options)
        started = time.monotonic()
        run = Run(service.url(), self.output_path(), options=run_options)
        self.elapsed = time.monotonic() - started
        return run, service

    def assert_complete(self, run):
        console, lines = expected_harvest(self.data)
        self.assertEqual(run.code, 0, run.stdout[-300:])
        self.assertEqual(run.stdout.decode("utf-8"), console)
        self.assertEqual(run.file, file_bytes(lines))

    def assert_failed_at(self, run, fail_at, code, line):
        console, lines = expected_harvest(self.data, fail_at)
        self.assertEqual(run.code, code, run.stdout[-300:])
        self.assertEqual(run.stdout.decode("utf-8"), console + line + "\r\n")
        self.assertIsNone(run.file)
        self.assertEqual(run.partial, file_bytes(lines))

    def retry_lines(self, run):
        return run.stderr.decode("utf-8").splitlines()

    def test_unavailable_twice_then_answered(self):
        run, service = self.retrying_run(["--status", "503:Search:1", "--status", "503:Search:2",
                                          "--retry-after", "1"], ["--retries", "3"])
        self.assert_complete(run)
        unavailable = f"ESOAPHTTPException: Service Unavailable (503) - '{service.url()}'"
        self.assertEqual(self.retry_lines(run), [
            f"velmscraper: retrying Search in 1 s (attempt 2 of 4): {unavailable}",
            f"velmscraper: retrying Search in 1 s (attempt 3 of 4): {unavailable}",
        ])
        searches = [r for r in service.log()[1] if r.operation == "Search"]
        # The first page three times, the same request each time; every other page once.
        self.assertEqual(searches[0].body, searches[1].body)
        self.assertEqual(searches[0].body, searches[2].body)
        calls = [(r.operation, r.arguments.get("Data_Type"), r.arguments.get("Start_Row"))
                 for r in service.log()[1]]
        first = calls.index(("Search", self.data.type_names[1], "1"))
        self.assertEqual(calls[:first + 1] + calls[first + 3:],
                         [(op, name, start) for op, name, start in expected_calls(self.data)])

    def test_too_few_retries_leave_the_last_failure(self):
        run, service = self.retrying_run(["--status", "503:Search:1", "--status", "502:Search:2",
                                          "--retry-after", "1"], ["--retries", "1"])
        self.assert_failed_at(run, ("Search", 1), EXIT_TRANSPORT,
                              f"ESOAPHTTPException: Bad Gateway (502) - '{service.url()}'")
        self.assertEqual(len(self.retry_lines(run)), 1)

    def test_retry_max_time_caps_the_waits(self):
        run, service = self.retrying_run(["--status", "503:SearchCount", "--retry-after", "1"],
                                         ["--retries", "9", "--retry-max-time", "2"])
        self.assert_failed_at(run, ("SearchCount", 1), EXIT_TRANSPORT,
                              f"ESOAPHTTPException: Service Unavailable (503) - '{service.url()}'")
        self.assertEqual([line.split(":")[1] for line in self.retry_lines(run)],
                         [" retrying SearchCount in 1 s (attempt 2 of 10)",
                          " retrying SearchCount in 1 s (attempt 3 of 10)"])
        self.assertEqual([r.operation for r in service.log()[1]].count("SearchCount"), 3)

    def test_a_fault_of_the_service_is_never_retried(self):
        run, service = self.retrying_run(["--fault-on", "Search:1"], ["--retries", "3"])
        self.assert_failed_at(run, ("Search", 1), EXIT_SERVICE_FAULT,
                              "ERemotableException: Interner Fehler bei Search: Datenbank nicht verfügbar")
        self.assertEqual(run.stderr, b"")
        self.assertEqual([r.operation for r in service.log()[1]].count("Search"), 1)

    def test_retry_after_sets_the_wait(self):
        # The header asks for 2 s where the doubling series would wait 1 s.
        run, service = self.retrying_run(["--status", "429:SearchCount:1", "--retry-after", "2"],
                                         ["--retries", "1"])
        self.assert_complete(run)
        self.assertEqual(len(self.retry_lines(run)), 1)
        self.assertIn("retrying SearchCount in 2 s (attempt 2 of 2): ESOAPHTTPException: Too Many Requests (429)",
                      self.retry_lines(run)[0])
        arrivals = service.arrivals()
        counts = [i for i, r in enumerate(service.log()[1]) if r.operation == "SearchCount"]
        self.assertGreaterEqual(arrivals[counts[1]] - arrivals[counts[0]], 1.9)
        self.assertLess(arrivals[counts[1]] - arrivals[counts[0]], 4)

    def test_a_broken_connection_is_retried_on_a_new_one(self):
        # Login is the first call of a connection, which the transport itself
        # never sends again.
        for fault in ("--drop", "--cut-body"):
            with self.subTest(fault):
                run, service = self.retrying_run([fault, "Login:1"], ["--retries", "1"])
                self.assert_complete(run)
                self.assertRegex(self.retry_lines(run)[0],
                                 r"^velmscraper: retrying Login in 1 s \(attempt 2 of 2\): ESOAPHTTPException: ")
                connections, requests = service.log()
                self.assertEqual(connections, 2)
                self.assertEqual([r.connection for r in requests[:2]], [1, 2])
                os.remove(self.output_path())

    def test_idle_timeout_ends_a_silent_call(self):
        run, service = self.retrying_run(["--slow", "4:Search:1"], ["--idle-timeout", "1"])
        self.assert_failed_at(run, ("Search", 1), EXIT_TRANSPORT,
                              f"ESOAPHTTPException: Timeout was reached - URL:{service.url()}"
                              f" - SOAPAction:{SERVICE_NS}#Search")
        self.assertLess(self.elapsed, 3.5)
        os.remove(self.output_path() + ".partial")

        run, service = self.retrying_run(["--slow", "4:Search:1"], ["--idle-timeout", "1", "--retries", "1"])
        self.assert_complete(run)
        self.assertRegex(self.retry_lines(run)[0], r"^velmscraper: retrying Search in 1 s \(attempt 2 of 2\): "
                                                   r"ESOAPHTTPException: Timeout was reached - ")


class ResumeTest(E2ETest):
    """With --resume a harvest that broke off, however it did, is continued
    by the next run from its checkpoint: the finished file is byte for byte
    an uninterrupted harvest's, and no recorded page is fetched again
    beyond the one that was being written."""

    REPORTS = 1000

    def setUp(self):
        super().setUp()
        self.data = DATA.DemoData(self.REPORTS)
        self.whole = file_bytes(expected_harvest(self.data)[1])
        self.searches = [c for c in expected_calls(self.data) if c[0] == "Search"]
        self.checkpoint_path = self.output_path() + ".partial.checkpoint"

    def service(self, *options):
        return self.start_service("--reports", str(self.REPORTS), *options)

    def resume(self, service, **kwargs):
        return Run(service.url(), self.output_path(), options=["--resume"], **kwargs)

    def searches_made(self, service):
        return [("Search", r.arguments["Data_Type"], r.arguments["Start_Row"])
                for r in service.log()[1] if r.operation == "Search"]

    def recorded_pages(self):
        """How many pages the checkpoint counts as written."""
        lines = read_or_none(self.checkpoint_path).decode("utf-8").splitlines()
        index, row = (int(v) for v in next(line for line in lines if line.startswith("next ")).split()[1:])
        order = self.data.type_names
        return sum(1 for _, name, start in self.searches
                   if order.index(name) < index or (order.index(name) == index and int(start) < row))

    def assert_finished(self, run):
        self.assertEqual(run.code, 0, run.stdout[-300:] + run.stderr)
        self.assertEqual(run.file, self.whole)
        self.assertIsNone(run.partial)
        self.assertFalse(os.path.exists(self.checkpoint_path))

    # The endpoint is part of what a checkpoint must match, so a resumed run
    # goes to the same service, or to a new one on the same port.

    def test_resume_after_a_fault_on_a_later_page(self):
        service = self.service("--fault-on", "Search:7")
        first = self.resume(service)
        self.assertEqual(first.code, EXIT_SERVICE_FAULT)
        self.assertEqual(first.partial, file_bytes(expected_harvest(self.data, ("Search", 7))[1]))
        self.assertEqual(first.stderr.decode("utf-8"),
                         f'velmscraper: cannot resume "{self.output_path()}.partial": there is no checkpoint;'
                         " harvesting from the start\n")
        self.assertIn(b"\nuser demo\n", read_or_none(self.checkpoint_path))

        sent_before = len(self.searches_made(service))
        second = self.resume(service)
        self.assert_finished(second)
        self.assertEqual(self.searches_made(service)[sent_before:], self.searches[6:])
        _, name, row = self.searches[6]
        self.assertEqual(second.stderr.decode("utf-8"),
                         f'velmscraper: resuming "{self.output_path()}.partial" at data type "{name}", row {row}\n')
        self.assertTrue(second.stdout.decode("utf-8").startswith(f"\r\n{name}:"))

    def test_resume_after_the_process_was_killed(self):
        previous = b"the previous harvest\r\n"
        for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig.name):
                with open(self.output_path(), "wb") as f:
                    f.write(previous)
                service = self.service("--slow", "0.1:Search")
                process = subprocess.Popen(
                    [ARGS.velmscraper, "-u", "demo", "-p", "demo", "-f", self.output_path(), "-e", service.url(),
                     "--resume"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=child_environment())
                deadline = time.monotonic() + 60
                while (time.monotonic() < deadline and process.poll() is None
                       and not (os.path.exists(self.checkpoint_path) and self.recorded_pages() >= 3)):
                    time.sleep(0.005)
                time.sleep(0.03)  # into the next call
                process.send_signal(sig)
                self.assertEqual(process.wait(timeout=30), -sig)
                with open(self.output_path(), "rb") as f:
                    self.assertEqual(f.read(), previous)
                recorded = self.recorded_pages()
                sent_before = len(self.searches_made(service))
                self.assertGreaterEqual(recorded, 3)
                self.assertLessEqual(sent_before - recorded, 1)

                run = self.resume(service)
                self.assert_finished(run)
                self.assertEqual(self.searches_made(service)[sent_before:], self.searches[recorded:])
                service.stop()
                os.remove(self.output_path())

    def test_resume_refuses_a_changed_data_type_list(self):
        service = self.service("--fault-on", "Search:4")
        self.resume(service)
        partial, checkpoint = read_or_none(self.output_path() + ".partial"), read_or_none(self.checkpoint_path)
        service.stop()
        changed = self.service("--extra-type", "Neu", "--port", str(service.port))
        second = self.resume(changed)
        self.assertEqual(second.code, EXIT_FAILURE)
        self.assertTrue(second.stdout.decode("utf-8").endswith(
            f'EResumeError: the service lists other data types than the interrupted harvest in'
            f' "{self.output_path()}.partial"; it stays as it is (run without --resume to start afresh)\r\n'))
        self.assertEqual(second.partial, partial)
        self.assertEqual(read_or_none(self.checkpoint_path), checkpoint)
        self.assertIsNone(second.file)
        self.assertEqual(self.searches_made(changed), [])


GROUPS = {
    "harvest": [HarvestTest],
    "wire": [WireTest, LongRequestTest],
    "faults": [FaultTest, HostileServiceTest],
    "endpoints": [EndpointTest],
    "safety": [SafetyTest, UnixToolTest],
    "retries": [RetryTest],
    "resume": [ResumeTest],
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
