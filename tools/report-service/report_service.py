#!/usr/bin/env python3
"""A small local report service for demos and end-to-end tests.

Speaks SOAP 1.1 (rpc/encoded) over HTTP/1.1 on 127.0.0.1 and answers the four
operations velmscraper calls: Login, GetLookup, SearchCount and Search. Every
packet travels as the service's payload form: packet text in Windows-1252,
zlib-compressed, Base64 with CR LF every 76 characters; that Base64 text is the
byte array, which goes into the XML as base64Binary.

The demo data set is generated from a fixed seed, so every start with the same
--reports serves the same reports. Options inject faults for tests; --log
records every request byte for byte.

Standard library only. Run with --help for the options.
"""

import argparse
import base64
import dataclasses
import random
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
import uuid
import xml.etree.ElementTree as ET
import zlib
from datetime import datetime, timedelta
from http import HTTPStatus

ENDPOINT_PATH = "/vuDerEVO.EXE/soap/ICDSReportPublicInterface"
SERVICE_NS = "urn:ZUVReportPublicInterfaceIntf-ICDSReportPublicInterface"
SOAP_ENV_NS = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP_ENC_NS = "http://schemas.xmlsoap.org/soap/encoding/"
XSD_NS = "http://www.w3.org/2001/XMLSchema"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
OPERATIONS = ("Login", "GetLookup", "SearchCount", "Search")

DEFAULT_PORT = 8731
DEFAULT_REPORTS = 3000
DEFAULT_SEED = 1
PAGE_SIZE = 100

LOGIN_FAILED = "Anmeldung fehlgeschlagen: Benutzername oder Kennwort ist falsch"
BAD_SESSION = "Ungültige Sitzung: bitte erneut anmelden"
INTERNAL_FAULT = "Interner Fehler bei {}: Datenbank nicht verfügbar"

# --------------------------------------------------------------------------
# Demo data

# Lookup order of the data types, with each type's share of the reports in
# percent. The first type never has reports: the packet head then comes from
# the second.
DATA_TYPES = (
    ("Änderungswunsch", 0),
    ("Bug", 45),
    ("Dokumentation", 12),
    ("Feature request", 25),
    ("Task", 18),
)

PEOPLE = (
    "Jürgen Müller", "Anna O'Brien", "Zoë Dubois", "François Lefèvre", "Björn Åkesson",
    "Søren Hansen", "Maria Gómez", "Chen Wei", "Ingrid Größl", "Renée Lambert",
)
STATES = ("Offen", "In Bearbeitung", "Gelöst", "Geschlossen", "Zurückgestellt")
SEVERITIES = ("Kritisch", "Schwer", "Normal", "Gering", "Kosmetisch")
TITLES = (
    "Absturz beim Öffnen großer Dateien (> {n} MB)",
    "Größe des Dialogs \"Optionen\" stimmt nicht",
    "Menüs 'Datei' & 'Bearbeiten' vertauscht",
    "Preis in € wird ohne Tausenderpunkt angezeigt",
    "café-Ansicht: Schrift zu klein",
    "<Enter> schließt das Fenster nicht",
    "Pfad C:\\Programme\\Velm wird abgeschnitten",
    "Export nach CSV verliert Umlaute (ä, ö, ü, ß)",
    "Tab-Reihenfolge\tim Anmeldedialog falsch",
    "Suche nach „Straße“ findet nichts – nur {n} Treffer…",
    "Speicherleck nach {n} Stunden Laufzeit",
    "Zeitzone in Berichten ist UTC statt MEZ",
)
DESCRIPTION_LINES = (
    "Schritte zum Nachvollziehen:",
    "1. Programm starten und Projekt #{n} öffnen",
    "2. Menü Extras > Optionen wählen",
    "3. Auf \"Übernehmen\" klicken",
    "Erwartet: Änderungen werden gespeichert.",
    "Tatsächlich: Fehlermeldung <Zugriff verweigert> & nichts passiert.",
    "Betrifft auch Version 2.{n}; siehe Log unter C:\\Temp\\velm.log",
    "Kunde meldet: 'tritt nur montags auf'",
    "Workaround:\tNeustart hilft (kostet ~5 €).",
)

REPORT_FIELDS = (
    ("DEFECT_NO", 'fieldtype="i4"'),
    ("DATA_TYPE", 'fieldtype="string" WIDTH="40"'),
    ("TITLE", 'fieldtype="string" WIDTH="200"'),
    ("STATUS", 'fieldtype="string" WIDTH="30"'),
    ("SEVERITY", 'fieldtype="string" WIDTH="30"'),
    ("REPORTED_BY", 'fieldtype="string" WIDTH="60"'),
    ("ASSIGNED_TO", 'fieldtype="string" WIDTH="60"'),
    ("DATE_REPORTED", 'fieldtype="dateTime"'),
    ("MODIFIED", 'fieldtype="date"'),
    ("VOTES", 'fieldtype="i4"'),
    ("DESCRIPTION", 'fieldtype="string" WIDTH="2000"'),
)
# --wide: the columns and texts of a busier tracker, about 115 KB of packet
# text per page of 100 reports.
WIDE_FIELDS = (
    ("PRIORITY", 'fieldtype="i2"'),
    ("PRODUCT", 'fieldtype="string" WIDTH="80"'),
    ("COMPONENT", 'fieldtype="string" WIDTH="80"'),
    ("VERSION", 'fieldtype="string" WIDTH="20"'),
    ("IS_PUBLIC", 'fieldtype="boolean"'),
    ("DUE", 'fieldtype="date"'),
    ("ESTIMATE", 'fieldtype="r8"'),
    ("COST", 'fieldtype="fixed" WIDTH="12" DECIMALS="2"'),
    ("TAGS", 'fieldtype="string" WIDTH="200"'),
    ("NOTES", 'fieldtype="string" WIDTH="1000"'),
)
PRODUCTS = ("Velm Desktop", "Velm Server", "Berichtsportal", "Mobile App (iOS)", "Export & Import")
COMPONENTS = ("Oberfläche", "Anmeldung", "Suche & Filter", "Druck", "Datenbank", "Lokalisierung (de/fr)")
TAGS = ("ui", "backend", "regression", "kunde", "performance", "i18n", "sicherheit", "datenverlust")
NOTES = (
    "Rückfrage beim Kunden: Größe der Datei?", "Voir la pièce jointe – résumé en français.",
    "Mit Version 4.2 geprüft, Fehler bleibt.", "Ticket über € 120 genehmigt.", "Überprüft – kein Fehler gefunden.",
)
PACKET_START = '<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0">'


_ESCAPES = str.maketrans({
    "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;",
    "\r": "&#013;", "\n": "&#010;", "\t": "&#009;", "\\": "&#092;",
})


def escape(text):
    """Escapes a value as the packet format writes attribute values."""
    return text.translate(_ESCAPES)


def packet(fields, rows):
    """A whole packet: fields are (name, attributes) pairs, rows are ROW
    elements as text."""
    head = "".join(f'<FIELD attrname="{name}" {attributes}/>' for name, attributes in fields)
    rowdata = f"<ROWDATA>{''.join(rows)}</ROWDATA>" if rows else "<ROWDATA/>"
    return (f'{PACKET_START}<METADATA><FIELDS>{head}</FIELDS><PARAMS LCID="1031"/></METADATA>'
            f"{rowdata}</DATAPACKET>")


def row_xml(row):
    """A ROW element: row maps field names to texts; a missing key is null."""
    attributes = "".join(f' {name}="{escape(value)}"' for name, value in row.items())
    return f"<ROW{attributes}/>"


def type_counts(total):
    """Reports per data type, in lookup order; the shares add up to total."""
    shares = dict(DATA_TYPES)
    counts = {name: total * share // 100 for name, share in shares.items()}
    rest = total - sum(counts.values())
    by_share = sorted((name for name in shares if shares[name] > 0), key=lambda name: -shares[name])
    for i in range(rest):
        counts[by_share[i % len(by_share)]] += 1
    return counts


def widen_report(rng, report, n):
    """The --wide columns and a longer description."""
    due = datetime(2020, 1, 1) + timedelta(days=rng.randrange(6 * 365))
    report["DESCRIPTION"] += "\r\n" + "\r\n".join(
        line.format(n=n) for line in rng.choices(DESCRIPTION_LINES, k=rng.randint(4, 11)))
    report.update({
        "PRIORITY": str(rng.randint(1, 5)),
        "PRODUCT": rng.choice(PRODUCTS),
        "COMPONENT": rng.choice(COMPONENTS),
        "VERSION": f"{rng.randint(1, 5)}.{rng.randrange(10)}.{rng.randrange(30)}",
        "IS_PUBLIC": rng.choice(("TRUE", "FALSE")),
        "DUE": due.strftime("%Y%m%d"),
        "ESTIMATE": f"{rng.randrange(200)}.{rng.randrange(100)}",
        "COST": f"{rng.randrange(100000)}.{rng.randrange(100):02d}",
        "TAGS": ", ".join(rng.sample(TAGS, rng.randint(0, 4))),
        "NOTES": "\r\n".join(rng.sample(NOTES, rng.randint(1, 3))),
    })


def make_report(rng, defect_no, data_type):
    n = rng.randint(2, 999)
    reported = datetime(2019, 1, 1) + timedelta(seconds=rng.randrange(5 * 365 * 86400))
    modified = reported + timedelta(days=rng.randrange(400))
    lines = rng.sample(DESCRIPTION_LINES, rng.randint(1, 5))
    report = {
        "DEFECT_NO": str(defect_no),
        "DATA_TYPE": data_type,
        "TITLE": rng.choice(TITLES).format(n=n),
        "STATUS": rng.choice(STATES),
        "SEVERITY": rng.choice(SEVERITIES),
        "REPORTED_BY": rng.choice(PEOPLE),
        "ASSIGNED_TO": rng.choice(PEOPLE),
        "DATE_REPORTED": reported.strftime("%Y%m%dT%H:%M:") + f"{reported.second * 1000:05d}",
        "MODIFIED": modified.strftime("%Y%m%d"),
        "VOTES": str(rng.randrange(250)),
        "DESCRIPTION": "\r\n".join(line.format(n=n) for line in lines),
    }
    if rng.random() < 0.2:
        del report["ASSIGNED_TO"]  # not assigned yet: a null value
    return report


class DemoData:
    """The demo reports, grouped by data type, each page's text on request."""

    def __init__(self, total=DEFAULT_REPORTS, seed=DEFAULT_SEED, wide=False):
        rng = random.Random(seed)
        self.fields = REPORT_FIELDS + (WIDE_FIELDS if wide else ())
        counts = type_counts(total)
        types = [name for name, _ in DATA_TYPES for _ in range(counts[name])]
        rng.shuffle(types)
        self.reports = {name: [] for name, _ in DATA_TYPES}
        for i, data_type in enumerate(types):
            report = make_report(rng, 10001 + i, data_type)
            if wide:
                widen_report(rng, report, rng.randint(2, 999))
            self.reports[data_type].append(report)
        self._rows = {name: [row_xml(r) for r in reports] for name, reports in self.reports.items()}

    @property
    def type_names(self):
        return [name for name, _ in DATA_TYPES]

    def count(self, data_type):
        return len(self.reports.get(data_type, ()))

    def page_text(self, data_type, start_row, max_return):
        first = max(start_row, 1) - 1
        return packet(self.fields, self._rows.get(data_type, [])[first:first + max(max_return, 0)])


def login_packet(session_id, user):
    fields = (("SESSIONID", 'fieldtype="string" WIDTH="40"'), ("USERNAME", 'fieldtype="string" WIDTH="60"'))
    return packet(fields, [row_xml({"SESSIONID": session_id, "USERNAME": user})])


def lookup_packet(values, value_field="LOOKUP_VALUE"):
    fields = (("LOOKUP_ID", 'fieldtype="i4"'), (value_field, 'fieldtype="string" WIDTH="50"'))
    return packet(fields, [row_xml({"LOOKUP_ID": str(i), value_field: v}) for i, v in enumerate(values, 1)])


# --------------------------------------------------------------------------
# Payloads and SOAP messages

def base64_lines(data):
    """Base64 with CR LF after every 76 characters."""
    text = base64.b64encode(data)
    return b"\r\n".join(text[i:i + 76] for i in range(0, len(text), 76))


def encode_payload(text):
    """Packet text -> Windows-1252 -> zlib -> Base64: the byte array.
    Characters Windows-1252 lacks (only possible in a --user name) become '?'."""
    return base64_lines(zlib.compress(text.encode("cp1252", errors="replace")))


def truncated_payload(text):
    """A zlib stream that stops, without its end, right before </ROWDATA>."""
    cut = text.find("</ROWDATA>")
    compressor = zlib.compressobj()
    data = compressor.compress(text[:cut if cut >= 0 else len(text) // 2].encode("cp1252", errors="replace"))
    return base64_lines(data + compressor.flush(zlib.Z_SYNC_FLUSH))


CORRUPT_PAYLOAD = base64_lines(b"this is no zlib stream")

_bombs = {}


def bomb_payload(gib):
    """A zlib stream of `gib` GiB of zero bytes (about 1/1000 of that in
    size), made once per size: a payload that would inflate without end."""
    if gib not in _bombs:
        compressor = zlib.compressobj(9)
        zeros = bytes(64 << 20)
        parts = [compressor.compress(zeros) for _ in range(gib * 16)]
        parts.append(compressor.flush())
        _bombs[gib] = base64_lines(b"".join(parts))
    return _bombs[gib]


# For the hostile-text faults: terminal commands (set the window title,
# clear the screen) in a reason phrase, and a forged second failure line with
# the C1 control CSI in a fault string (XML carries no ESC); both far longer
# than a message line should quote.
HOSTILE_REASON = "Fehler\x1b]0;owned\x07\x1b[2J" + "x" * 300
HOSTILE_FAULT = "Fehler\r\nERemotableException: gefälscht\u009b2J" + "x" * 300

ENVELOPE_START = (
    '<?xml version="1.0" encoding="utf-8"?>'
    f'<SOAP-ENV:Envelope xmlns:SOAP-ENV="{SOAP_ENV_NS}" xmlns:xsd="{XSD_NS}" '
    f'xmlns:xsi="{XSI_NS}" xmlns:SOAP-ENC="{SOAP_ENC_NS}">'
)


def soap_response(operation, result_xml):
    return (f'{ENVELOPE_START}<SOAP-ENV:Body SOAP-ENV:encodingStyle="{SOAP_ENC_NS}">'
            f'<NS1:{operation}Response xmlns:NS1="{SERVICE_NS}">{result_xml}</NS1:{operation}Response>'
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>").encode("utf-8")


def bytes_result(payload):
    return f'<return xsi:type="xsd:base64Binary">{base64.b64encode(payload).decode("ascii")}</return>'


def int_result(value):
    return f'<return xsi:type="xsd:int">{value}</return>'


def soap_fault(message, code="SOAP-ENV:Server"):
    return (f"{ENVELOPE_START}<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>{escape_text(code)}</faultcode>"
            f"<faultstring>{escape_text(message)}</faultstring></SOAP-ENV:Fault>"
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>").encode("utf-8")


def escape_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class SoapError(Exception):
    """A request the service refuses; answered as a SOAP fault."""


def parse_call(body):
    """(operation, arguments) of a SOAP request; an absent (nil) argument is None."""
    try:
        envelope = ET.fromstring(body)
    except ET.ParseError as error:
        raise SoapError(f"Ungültige SOAP-Anforderung: {error}") from None
    soap_body = envelope.find(f"{{{SOAP_ENV_NS}}}Body")
    if envelope.tag != f"{{{SOAP_ENV_NS}}}Envelope" or soap_body is None or len(soap_body) == 0:
        raise SoapError("Ungültige SOAP-Anforderung: kein SOAP-Envelope mit Body")
    call = soap_body[0]
    namespace, _, operation = call.tag[1:].partition("}") if call.tag.startswith("{") else ("", "", call.tag)
    if namespace != SERVICE_NS:
        raise SoapError(f"Unbekannter Namensraum '{namespace}' für {operation}")
    arguments = {}
    for argument in call:
        nil = argument.get(f"{{{XSI_NS}}}nil") == "true"
        arguments[argument.tag] = None if nil else (argument.text or "")
    return operation, arguments


# --------------------------------------------------------------------------
# Faults for tests

@dataclasses.dataclass
class Rule:
    """One injected fault: on every call of `operation`, or only on call `nth`."""
    kind: str
    operation: str
    nth: int = None
    value: str = None

    def applies(self, operation, call_no):
        return self.operation == operation and (self.nth is None or self.nth == call_no)


def parse_rule(kind, text, with_value=False):
    """'Search', 'Search:2', or with a value first: '503:Search', '0.5:Search:2'."""
    parts = text.split(":")
    value = parts.pop(0) if with_value and parts else None
    usage = f"{text!r}: expected {'VALUE:' if with_value else ''}OPERATION[:N], OPERATION one of {', '.join(OPERATIONS)}"
    if not 1 <= len(parts) <= 2 or parts[0] not in OPERATIONS:
        raise argparse.ArgumentTypeError(usage)
    if len(parts) == 2 and not (parts[1].isdigit() and int(parts[1]) >= 1):
        raise argparse.ArgumentTypeError(f"{text!r}: N must be a call number from 1 on")
    if kind == "status" and not (value.isdigit() and 100 <= int(value) <= 599):
        raise argparse.ArgumentTypeError(f"{text!r}: CODE must be an HTTP status from 100 to 599")
    if kind in ("slow", "trickle"):
        try:
            if float(value) < 0:
                raise ValueError
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r}: SECONDS must be a number of seconds") from None
    if kind in ("bomb", "huge-body") and not (value.isdigit() and int(value) >= 1):
        raise argparse.ArgumentTypeError(f"{text!r}: the size must be a whole number from 1 on")
    return Rule(kind, parts[0], int(parts[1]) if len(parts) == 2 else None, value)


def rule_option(kind, with_value=False):
    def parse(text):
        return parse_rule(kind, text, with_value)
    return parse


# --------------------------------------------------------------------------
# The service

@dataclasses.dataclass
class Reply:
    status: int = 200
    content_type: str = "text/xml; charset=utf-8"
    body: bytes = b""
    drop: bool = False  # close the connection without answering
    reason: str = None  # the status line's phrase; None: the standard one
    filler: int = 0  # bytes of "x" after the body, without Content-Length; then closed
    trickle: float = 0  # seconds before each byte of head and body
    headers: tuple = ()  # header lines beyond Content-Type and Content-Length
    cut: bool = False  # close the connection half-way through the body


class ReportService:
    """Answers SOAP calls; one instance serves every connection."""

    def __init__(self, options):
        self.options = options
        self.data = DemoData(options.reports, options.seed, options.wide)
        self.rules = options.rules
        self.sessions = set()
        self.calls = {}
        self.lock = threading.Lock()
        self.pages = {}  # (data type, Start_Row, max_return) -> response body
        if options.pregenerate:
            for name in self.data.type_names:
                for start in range(1, self.data.count(name) + 1, PAGE_SIZE):
                    text = self.data.page_text(name, start, PAGE_SIZE)
                    self.pages[name, start, PAGE_SIZE] = soap_response("Search", bytes_result(encode_payload(text)))

    def rule(self, kind, operation, call_no):
        return next((r for r in self.rules if r.kind == kind and r.applies(operation, call_no)), None)

    def answer(self, body, soap_action):
        """The reply to one request body."""
        try:
            operation, arguments = parse_call(body)
        except SoapError as error:
            return Reply(500, body=soap_fault(str(error), "SOAP-ENV:Client"))
        with self.lock:
            call_no = self.calls[operation] = self.calls.get(operation, 0) + 1
        slow = self.rule("slow", operation, call_no)
        if slow:
            time.sleep(float(slow.value))
        if self.rule("drop", operation, call_no):
            return Reply(drop=True)
        huge = self.rule("huge-body", operation, call_no)
        if huge:
            start = f'{ENVELOPE_START}<SOAP-ENV:Body><NS1:{operation}Response xmlns:NS1="{SERVICE_NS}"><return>'
            return Reply(body=start.encode("utf-8"), filler=int(huge.value) << 20)
        if self.rule("hostile-reason", operation, call_no):
            return Reply(503, "text/html", html_page(503, operation), reason=HOSTILE_REASON)
        if self.rule("hostile-fault", operation, call_no):
            return Reply(500, body=soap_fault(HOSTILE_FAULT))
        if self.rule("html-error", operation, call_no):
            return Reply(500, "text/html", html_page(500, "Interner Serverfehler beim Aufruf von " + operation))
        status = self.rule("status", operation, call_no)
        if status:
            retry_after = (f"Retry-After: {self.options.retry_after}",) if self.options.retry_after else ()
            return Reply(int(status.value), "text/html", html_page(int(status.value), operation), headers=retry_after)
        if self.rule("fault", operation, call_no):
            return Reply(500, body=soap_fault(INTERNAL_FAULT.format(operation)))
        trickle = self.rule("trickle", operation, call_no)
        try:
            check_action(operation, soap_action)
            return Reply(body=self.dispatch(operation, arguments, call_no),
                         trickle=float(trickle.value) if trickle else 0,
                         cut=bool(self.rule("cut-body", operation, call_no)))
        except SoapError as error:
            return Reply(500, body=soap_fault(str(error)))

    def dispatch(self, operation, arguments, call_no):
        """The response body of a well-formed call."""
        if operation == "Login":
            return self.packet_reply(operation, self.login(arguments), call_no)
        if operation not in OPERATIONS:
            raise SoapError(f"Operation {operation} wird von diesem Dienst nicht unterstützt")
        self.check_session(arguments.get("Sessionid"))
        if operation == "GetLookup":
            return self.packet_reply(operation, self.lookup(arguments), call_no)
        data_type = arguments.get("Data_Type") or ""
        if operation == "SearchCount":
            return soap_response(operation, int_result(self.data.count(data_type)))
        start, max_return = int_argument(arguments, "Start_Row"), int_argument(arguments, "max_return")
        if start < 1 or max_return < 0:
            raise SoapError(f"Ungültiger Bereich: Start_Row {start}, max_return {max_return}")
        page = self.pages.get((data_type, start, max_return))
        damaged = any(self.rule(kind, operation, call_no) for kind in ("corrupt", "truncate", "bomb", "nul-in-page"))
        if page and not damaged:
            return page
        return self.packet_reply(operation, self.data.page_text(data_type, start, max_return), call_no)

    def packet_reply(self, operation, text, call_no):
        """A byte-array answer holding the packet, damaged as the rules say."""
        bomb = self.rule("bomb", operation, call_no)
        if self.rule("nul-in-page", operation, call_no):
            # A NUL and an escape inside the first row's first value.
            at = text.find('="', text.find("<ROW ")) + 2
            text = text[:at] + "\x00\x1b" + text[at:] if at > 1 else text
        if bomb:
            payload = bomb_payload(int(bomb.value))
        elif self.rule("corrupt", operation, call_no):
            payload = CORRUPT_PAYLOAD
        elif self.rule("truncate", operation, call_no):
            payload = truncated_payload(text)
        else:
            payload = encode_payload(text)
        return soap_response(operation, bytes_result(payload))

    def login(self, arguments):
        """The login packet for a valid account."""
        if arguments.get("EMail") != self.options.user or arguments.get("Passcode") != self.options.password:
            raise SoapError(LOGIN_FAILED)
        session_id = "" if self.options.empty_session else "{" + str(uuid.uuid4()).upper() + "}"
        with self.lock:
            self.sessions.add(session_id)
        return login_packet(session_id, self.options.user)

    def check_session(self, session_id):
        with self.lock:
            known = session_id in self.sessions
        if not known:
            raise SoapError(BAD_SESSION)

    def lookup(self, arguments):
        name = arguments.get("lookup_name")
        if name != "Type":
            raise SoapError(f"Unbekannte Nachschlageliste '{name}'")
        field = "LOOKUP_NAME" if self.options.missing_column else "LOOKUP_VALUE"
        return lookup_packet(self.data.type_names + self.options.extra_types, field)


def check_action(operation, soap_action):
    expected = f'"{SERVICE_NS}#{operation}"'
    if soap_action != expected:
        raise SoapError(f"SOAPAction {soap_action!r} passt nicht zu {operation}")


def int_argument(arguments, name):
    try:
        return int(arguments.get(name))
    except (TypeError, ValueError):
        raise SoapError(f"Ungültiger Wert für {name}: {arguments.get(name)!r}") from None


def html_page(status, text):
    phrase = status_phrase(status)
    return (f"<html><head><title>{status} {phrase}</title></head>"
            f"<body><h1>{status} {phrase}</h1><p>{escape_text(text)}</p></body></html>").encode("utf-8")


def status_phrase(status):
    try:
        return HTTPStatus(status).phrase
    except ValueError:
        return "Unknown"


# --------------------------------------------------------------------------
# HTTP

class RequestLog:
    """Every connection and every request's raw bytes, in arrival order.

    Lines "#connection N accepted" and "#request K connection N bytes M"; the
    latter is followed by exactly M raw bytes (request line, headers, body)
    and a line feed."""

    def __init__(self, path):
        self.file = open(path, "wb") if path else None
        self.lock = threading.Lock()
        self.connections = 0
        self.requests = 0

    def connection(self):
        with self.lock:
            self.connections += 1
            self._write(f"#connection {self.connections} accepted\n".encode())
            return self.connections

    def request(self, connection_no, raw):
        with self.lock:
            self.requests += 1
            head = f"#request {self.requests} connection {connection_no} bytes {len(raw)} at {time.monotonic():.3f}\n"
            self._write(head.encode() + raw + b"\n")

    def _write(self, data):
        if self.file:
            self.file.write(data)
            self.file.flush()


class HttpError(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status = status


MAX_LINE = 65536
MAX_BODY = 16 * 1024 * 1024


def read_request(stream):
    """(raw bytes, request line, headers as lower-case name -> value, body),
    or None when the peer closed the connection between requests."""
    request_line = stream.readline(MAX_LINE + 1)
    if not request_line:
        return None
    raw = [request_line]
    headers = {}
    while True:
        line = stream.readline(MAX_LINE + 1)
        if not line:
            return None
        raw.append(line)
        if line in (b"\r\n", b"\n"):
            break
        if len(raw) > 200 or len(line) > MAX_LINE:
            raise HttpError(431, "Header zu groß")
        name, _, value = line.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    if "transfer-encoding" in headers:
        raise HttpError(501, "Transfer-Encoding wird nicht unterstützt")
    try:
        length = int(headers.get("content-length", "0"))
    except ValueError:
        raise HttpError(400, "Ungültige Content-Length") from None
    if length > MAX_BODY:
        raise HttpError(413, "Anforderung zu groß")
    body = stream.read(length)
    if len(body) < length:
        return None
    raw.append(body)
    return b"".join(raw), request_line.decode("latin-1").strip(), headers, body


class Handler(socketserver.StreamRequestHandler):
    """One connection: requests answered one after another while it stays open."""

    def setup(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.server.tls_context:
            self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
        super().setup()

    def handle(self):
        connection_no = self.server.log.connection()
        while True:
            try:
                request = read_request(self.rfile)
            except HttpError as error:
                self.send(error.status, "text/plain; charset=utf-8", str(error).encode(), close=True)
                return
            if request is None:
                return
            raw, request_line, headers, body = request
            self.server.log.request(connection_no, raw)
            try:
                reply = self.route(request_line, headers, body)
            except Exception as error:  # a bug here must not leave the client waiting
                print(f"report-service: {type(error).__name__}: {error}", file=sys.stderr, flush=True)
                reply = Reply(500, body=soap_fault(f"Interner Fehler: {type(error).__name__}"))
            if reply.drop:
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            close = headers.get("connection", "").lower() == "close" or request_line.endswith("HTTP/1.0")
            if reply.filler or reply.trickle or reply.reason is not None or reply.cut:
                self.send_fault_reply(reply)
                return
            self.send(reply.status, reply.content_type, reply.body, close, reply.headers)
            if close:
                return

    def route(self, request_line, headers, body):
        method, _, rest = request_line.partition(" ")
        path = rest.rpartition(" ")[0]
        if path != ENDPOINT_PATH:
            return Reply(404, "text/html", html_page(404, f"{path} gibt es hier nicht"))
        if method != "POST":
            return Reply(405, "text/html", html_page(405, "nur POST"))
        return self.server.service.answer(body, headers.get("soapaction"))

    def send_fault_reply(self, reply):
        """A reply shaped by a fault option; the connection closes after it."""
        phrase = status_phrase(reply.status) if reply.reason is None else reply.reason
        head = f"HTTP/1.1 {reply.status} {phrase}\r\nContent-Type: {reply.content_type}\r\n"
        head += "".join(line + "\r\n" for line in reply.headers)
        if reply.filler:
            head += "Connection: close\r\n\r\n"
        else:
            head += f"Content-Length: {len(reply.body)}\r\nConnection: close\r\n\r\n"
        data = head.encode("utf-8") + (reply.body[:len(reply.body) // 2] if reply.cut else reply.body)
        try:
            if reply.trickle:
                for byte in data:
                    time.sleep(reply.trickle)
                    self.wfile.write(bytes([byte]))
                    self.wfile.flush()
            else:
                self.wfile.write(data)
            chunk, left = b"x" * (1 << 20), reply.filler
            while left > 0:
                self.wfile.write(chunk[:left])
                left -= len(chunk)
        except (ConnectionError, ssl.SSLError):
            pass  # the client stopped reading, as it should

    def send(self, status, content_type, body, close=False, headers=()):
        head = (f"HTTP/1.1 {status} {status_phrase(status)}\r\n"
                f"Content-Type: {content_type}\r\n"
                + "".join(line + "\r\n" for line in headers)
                + f"Content-Length: {len(body)}\r\n"
                + ("Connection: close\r\n" if close else "")
                + "\r\n")
        self.wfile.write(head.encode("latin-1") + body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, service, log, tls_context):
        self.service, self.log, self.tls_context = service, log, tls_context
        super().__init__(("127.0.0.1", port), Handler)

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if not isinstance(error, (ConnectionError, ssl.SSLError, TimeoutError)):
            print(f"report-service: {type(error).__name__}: {error}", file=sys.stderr, flush=True)


def tls_context(cert_and_key):
    cert, _, key = cert_and_key.partition(":")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key or None)
    return context


def parse_options(argv):
    parser = argparse.ArgumentParser(description="Local report service for velmscraper demos and tests.")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--reports", type=int, default=DEFAULT_REPORTS, help="number of demo reports")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED, help="seed of the demo data")
    parser.add_argument("--user", default="demo", help="the account's user name")
    parser.add_argument("--password", default="demo", help="the account's password")
    parser.add_argument("--log", metavar="FILE", help="log connections and raw requests to FILE")
    parser.add_argument("--tls", metavar="CERT:KEY", help="serve https with this certificate and key")
    parser.add_argument("--pregenerate", action="store_true", help="build every page of 100 at start-up")
    parser.add_argument("--wide", action="store_true",
                        help="reports with 21 columns and longer descriptions (about 115 KB a page)")
    faults = parser.add_argument_group("faults for tests (OPERATION: Login, GetLookup, SearchCount, Search; "
                                       "without :N on every call, with :N on the Nth call only)")
    faults.add_argument("--fault-on", dest="rules", action="append", type=rule_option("fault"),
                        metavar="OPERATION[:N]", help="answer with a SOAP fault")
    faults.add_argument("--html-error", dest="rules", action="append", type=rule_option("html-error"),
                        metavar="OPERATION[:N]", help="answer with an HTML error page, status 500")
    faults.add_argument("--status", dest="rules", action="append", type=rule_option("status", True),
                        metavar="CODE:OPERATION[:N]", help="answer with this HTTP status")
    faults.add_argument("--slow", dest="rules", action="append", type=rule_option("slow", True),
                        metavar="SECONDS:OPERATION[:N]", help="wait before answering")
    faults.add_argument("--drop", dest="rules", action="append", type=rule_option("drop"),
                        metavar="OPERATION[:N]", help="close the connection without answering")
    faults.add_argument("--truncate-payload", dest="rules", action="append", type=rule_option("truncate"),
                        nargs="?", const=Rule("truncate", "Search"), metavar="OPERATION[:N]",
                        help="payload whose zlib stream stops before </ROWDATA> (default: Search)")
    faults.add_argument("--corrupt-payload", dest="rules", action="append", type=rule_option("corrupt"),
                        nargs="?", const=Rule("corrupt", "Search"), metavar="OPERATION[:N]",
                        help="payload that is no zlib stream (default: Search)")
    faults.add_argument("--bomb", dest="rules", action="append", type=rule_option("bomb", True),
                        metavar="GIB:OPERATION[:N]", help="payload whose zlib stream inflates to GIB GiB of zeros")
    faults.add_argument("--huge-body", dest="rules", action="append", type=rule_option("huge-body", True),
                        metavar="MIB:OPERATION[:N]",
                        help="response body of MIB MiB, without Content-Length, ended by closing")
    faults.add_argument("--trickle", dest="rules", action="append", type=rule_option("trickle", True),
                        metavar="SECONDS:OPERATION[:N]", help="send head and body one byte every SECONDS")
    faults.add_argument("--nul-in-page", dest="rules", action="append", type=rule_option("nul-in-page"),
                        metavar="OPERATION[:N]", help="a NUL and an ESC byte in the packet's first row")
    faults.add_argument("--hostile-reason", dest="rules", action="append", type=rule_option("hostile-reason"),
                        metavar="OPERATION[:N]",
                        help="status 503 whose reason phrase holds terminal commands and 300 more characters")
    faults.add_argument("--hostile-fault", dest="rules", action="append", type=rule_option("hostile-fault"),
                        metavar="OPERATION[:N]", help="a SOAP fault whose faultstring forges a second line, 300 characters long")
    faults.add_argument("--cut-body", dest="rules", action="append", type=rule_option("cut-body"),
                        metavar="OPERATION[:N]", help="the normal head and half the body, then the connection closes")
    faults.add_argument("--retry-after", metavar="VALUE",
                        help="a Retry-After header with this value on the answers of --status")
    faults.add_argument("--empty-session", action="store_true", help="Login answers an empty SESSIONID")
    faults.add_argument("--missing-column", action="store_true", help="the lookup packet lacks LOOKUP_VALUE")
    faults.add_argument("--extra-type", dest="extra_types", action="append", default=[], metavar="NAME",
                        help="list one more data type, without reports, after the demo ones")
    options = parser.parse_args(argv)
    options.rules = options.rules or []
    if options.reports < 0:
        parser.error("--reports must not be negative")
    return options


def stop(signum, frame):
    """SIGTERM ends the service as Ctrl+C does."""
    raise KeyboardInterrupt


def main(argv=None):
    options = parse_options(argv)
    try:
        context = tls_context(options.tls) if options.tls else None
    except (OSError, ssl.SSLError) as error:
        print(f"report-service: cannot use certificate and key {options.tls!r}: {error}", file=sys.stderr)
        return 1
    try:
        log = RequestLog(options.log)
    except OSError as error:
        print(f"report-service: cannot write the log {options.log!r}: {error.strerror}", file=sys.stderr)
        return 1
    service = ReportService(options)
    try:
        server = Server(options.port, service, log, context)
    except OSError as error:
        print(f"report-service: cannot listen on 127.0.0.1:{options.port}: {error.strerror}", file=sys.stderr)
        return 1
    signal.signal(signal.SIGTERM, stop)
    print(f"listening on 127.0.0.1:{server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
