/*
 * Generates repeatable synthetic report packets in DATAPACKET XML. Head writes the declaration and
 * field list, AppendRecord appends one ROW element, and Tail closes the row data. Attribute values
 * come from the fixed phrase tables below and from a splitmix64 sequence held in state_. Output
 * therefore depends only on the seed, the description length and the order of calls. Each
 * AppendRecord call advances the state, so records must be appended in number order to reproduce a
 * packet.
 */
#include "packet_generator.h"

#include <cstdio>

#include "base/text.h"

namespace velm::bench {

namespace {

// Attribute values below are written already escaped, the way the packet
// writers escape them.

const char* const kVerbs[] = {
    "Export to CSV drops", "Search ignores", "Login fails for", "Import duplicates",
    "Report view hides", "Größe field truncates", "Dashboard shows wrong", "Mail notification omits",
    "Sorting breaks", "Printing cuts off", "API returns 500 for", "Filter &quot;Open&quot; misses",
};
const char* const kObjects[] = {
    "the last column", "attachments &gt; 10 MB", "users with an apostrophe in the name",
    "reports of the café locations", "the due date", "comments with &lt;b&gt; tags",
    "the Straße field", "archived reports", "the priority column", "names like O&apos;Brien",
    "the &amp; character", "multi-line descriptions",
};
// The first qualifier is empty, so about one title in ten has no suffix.
const char* const kQualifiers[] = {
    "", " after the last update", " in Firefox", " on page 2", " since version 4.2",
    " for German users", " when offline", " (regression)", " under heavy load", " intermittently",
};
// Non-ASCII text in these tables is raw UTF-8. Only the NOTES text, declared string.uni, gets
// numeric references.
const char* const kStates[] = {"Open", "In progress", "Resolved", "Closed", "Reopened", "Waiting"};
const char* const kTypes[] = {"Bug", "Feature request", "Support question", "Task", "Änderung"};
const char* const kFirstNames[] = {
    "Anna", "Jürgen", "François", "Zoë", "José", "Björn", "Marta", "Søren", "Chloé", "Peter",
    "Agnieszka", "Łukasz", "Ines", "Mehmet", "Olga",
};
const char* const kLastNames[] = {
    "Müller", "Lefèvre", "Ødegaard", "Núñez", "Schmidt", "O&apos;Brien", "Kowalski", "Weiß",
    "García", "Novák", "Johansson", "Dubois", "Yılmaz", "Smith",
};
const char* const kProducts[] = {
    "Report Portal", "Mobile App (iOS)", "Mobile App (Android)", "Billing &amp; Invoices",
    "Customer Self-Service", "Data Export Service",
};
const char* const kComponents[] = {
    "User interface", "Authentication", "Search &amp; filters", "Import/Export", "Notifications",
    "Database", "Printing", "Localisation (de/fr/es)",
};
const char* const kSentences[] = {
    "Steps to reproduce: open the report list and press &quot;Export&quot;.",
    "Expected: all columns are exported. Actual: the last one is missing.",
    "The error message reads &quot;Value &lt; 0 not allowed&quot;.",
    "Happens only with reports created before the migration.",
    "Customer says the Größe field shows 0 although the file has 2 MB.",
    "Workaround: reload the page &amp; try again.",
    "See the attached screenshot; the café name is cut after the accent.",
    "Log excerpt: C:&#092;Temp&#092;report.log line 42: NullReference.",
    "Priority raised because the monthly close depends on it.",
    "Could not reproduce on staging; production only.",
    "The tab&#009;character in titles is shown as a box.",
    "Related to #1234 and #1278.",
};
const char* const kTags[] = {"ui", "backend", "regression", "customer", "performance", "i18n",
                             "security", "data-loss", "quick-win"};
// Stored as plain UTF-8 and escaped only when written, through AppendWideEscaped.
const char* const kWideNotes[] = {
    "Rückfrage beim Kunden: Größe der Datei?", "Voir la pièce jointe – résumé en français.",
    "Проверено на тестовом сервере.", "Zákazník potvrdil chybu.", "Eşzamanlı erişimde görülür.",
    "Ticket € 120 approved.", "Überprüft – kein Fehler gefunden.",
};

// Wide text is written with every character outside ASCII as a decimal
// reference.
void AppendWideEscaped(std::string_view utf8, std::string& out) {
  // Steps through the text by the length DecodeUtf8 reports for each character. ASCII is copied
  // and anything else becomes a decimal reference, e.g. U+00FC becomes "&#252;" and U+20AC becomes
  // "&#8364;".
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t length;
    const char32_t code = DecodeUtf8(utf8.data() + i, utf8.size() - i, length);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else {
      // Sixteen bytes hold any code point up to 0x10FFFF: "&#1114111;" is ten characters plus the
      // terminator.
      char reference[16];
      const int n = std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(code));
      out.append(reference, static_cast<std::size_t>(n));
    }
    i += length;
  }
}

void AppendUnsigned(std::uint64_t value, std::string& out) { out += std::to_string(value); }

// Correct only for 0 to 99, which is all its callers pass; 7 gives "07".
void AppendTwoDigits(std::size_t value, std::string& out) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

// Each call advances state_ by a fixed step and mixes the result, so the nth value depends only on
// the seed and n.
std::uint64_t PacketGenerator::NextRandom() {
  // splitmix64: small, fast and the same on every platform.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string PacketGenerator::Head() {
  // Must match AppendRecord: every attribute a ROW writes is declared here. Each value's form
  // follows its type, e.g. TRUE/FALSE for boolean, and SEVERITY kept within 0 to 255 for ui1.
  return "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
         "<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
         "<FIELD attrname=\"PARENT_ID\" fieldtype=\"i4\"/>"
         "<FIELD attrname=\"TITLE\" fieldtype=\"string\" WIDTH=\"200\"/>"
         "<FIELD attrname=\"STATE\" fieldtype=\"string\" WIDTH=\"20\"/>"
         "<FIELD attrname=\"TYPE\" fieldtype=\"string\" WIDTH=\"40\"/>"
         "<FIELD attrname=\"PRIORITY\" fieldtype=\"i2\"/>"
         "<FIELD attrname=\"SEVERITY\" fieldtype=\"ui1\"/>"
         "<FIELD attrname=\"IS_PUBLIC\" fieldtype=\"boolean\"/>"
         "<FIELD attrname=\"REPORTER\" fieldtype=\"string\" WIDTH=\"60\"/>"
         "<FIELD attrname=\"ASSIGNEE\" fieldtype=\"string\" WIDTH=\"60\"/>"
         "<FIELD attrname=\"PRODUCT\" fieldtype=\"string\" WIDTH=\"80\"/>"
         "<FIELD attrname=\"COMPONENT\" fieldtype=\"string\" WIDTH=\"80\"/>"
         "<FIELD attrname=\"CREATED\" fieldtype=\"dateTime\"/>"
         "<FIELD attrname=\"MODIFIED\" fieldtype=\"dateTime\"/>"
         "<FIELD attrname=\"DUE\" fieldtype=\"date\"/>"
         "<FIELD attrname=\"ESTIMATE\" fieldtype=\"r8\"/>"
         "<FIELD attrname=\"COST\" fieldtype=\"fixed\" WIDTH=\"12\" DECIMALS=\"2\"/>"
         "<FIELD attrname=\"VOTES\" fieldtype=\"i4\"/>"
         "<FIELD attrname=\"TAGS\" fieldtype=\"string\" WIDTH=\"200\"/>"
         "<FIELD attrname=\"DESCRIPTION\" fieldtype=\"string\" WIDTH=\"2000\"/>"
         "<FIELD attrname=\"NOTES\" fieldtype=\"string.uni\" WIDTH=\"1000\"/>"
         "</FIELDS><PARAMS/></METADATA><ROWDATA>";
}

std::string PacketGenerator::Tail() { return "</ROWDATA></DATAPACKET>"; }

void PacketGenerator::AppendTitle(std::string& out) {
  out += Pick(kVerbs);
  out += ' ';
  out += Pick(kObjects);
  out += Pick(kQualifiers);
}

void PacketGenerator::AppendPerson(std::string& out) {
  out += Pick(kFirstNames);
  out += ' ';
  out += Pick(kLastNames);
}

void PacketGenerator::AppendDescription(std::string& out) {
  // Below gives 0 to n-1, so a description has 1 to descriptionSentences_ sentences; with the
  // default 8, 1 to 8.
  const std::size_t sentences = 1 + Below(descriptionSentences_);
  for (std::size_t i = 0; i < sentences; ++i) {
    // About one join in three is an escaped CR LF, which makes multi-line descriptions. This draw
    // happens only between sentences, so it also shifts every later value.
    if (i != 0) out += Below(3) == 0 ? "&#013;&#010;" : " ";
    out += Pick(kSentences);
  }
}

void PacketGenerator::AppendWideNotes(std::string& out) {
  // One to three notes, joined by escaped CR LF.
  const std::size_t notes = 1 + Below(3);
  for (std::size_t i = 0; i < notes; ++i) {
    if (i != 0) out += "&#013;&#010;";
    AppendWideEscaped(Pick(kWideNotes), out);
  }
}

// Eight digits without separators: year 2015 to 2024, and day capped at 28 so every month is
// valid, e.g. 20190307.
void PacketGenerator::AppendDate(std::string& out) {
  AppendUnsigned(2015 + Below(10), out);
  AppendTwoDigits(1 + Below(12), out);
  AppendTwoDigits(1 + Below(28), out);
}

void PacketGenerator::AppendTime(std::string& out) {
  AppendTwoDigits(Below(24), out);
  out += ':';
  AppendTwoDigits(Below(60), out);
  out += ':';
  const std::size_t millis = Below(60000);
  // Adding 100000 forces six digits, and dropping the leading 1 leaves five zero-padded ones. For
  // example, 4321 gives "104321" and then "04321", so a time reads "13:05:04321".
  out += std::to_string(100000 + millis).substr(1);  // five digits
}

void PacketGenerator::AppendRecord(std::size_t number, std::string& out) {
  // Writes the name, then lets appendValue append straight to out, then closes the quote. The
  // order of these statements is the order of random draws, so reordering fields or changing an
  // optional condition changes every later value for the same seed.
  const auto field = [&out](const char* name, const auto& appendValue) {
    out += ' ';
    out += name;
    out += "=\"";
    appendValue();
    out += '"';
  };
  // text and integer evaluate their argument, including any random draw, at once, and return a
  // closure that only appends.
  const auto text = [&out](const char* value) { return [&out, value] { out += value; }; };
  const auto integer = [&out](std::uint64_t value) { return [&out, value] { AppendUnsigned(value, out); }; };
  const auto moment = [this, &out] {
    AppendDate(out);
    out += 'T';
    AppendTime(out);
  };

  out += "<ROW";
  field("ID", integer(number));
  // About one row in four gets a PARENT_ID. It is drawn from 1 to number, so row 5 gets 1 to 5,
  // itself included.
  if (Below(4) == 0) field("PARENT_ID", integer(1 + Below(number)));
  field("TITLE", [&] { AppendTitle(out); });
  field("STATE", text(Pick(kStates)));
  field("TYPE", text(Pick(kTypes)));
  field("PRIORITY", integer(1 + Below(5)));
  field("SEVERITY", integer(Below(256)));
  field("IS_PUBLIC", text(Below(2) == 0 ? "TRUE" : "FALSE"));
  field("REPORTER", [&] { AppendPerson(out); });
  // ASSIGNEE appears in about four rows in five, MODIFIED in two in three and DUE in one in two;
  // absent attributes are left out, not written empty.
  if (Below(5) != 0) field("ASSIGNEE", [&] { AppendPerson(out); });
  field("PRODUCT", text(Pick(kProducts)));
  field("COMPONENT", text(Pick(kComponents)));
  field("CREATED", moment);
  if (Below(3) != 0) field("MODIFIED", moment);
  if (Below(2) == 0) field("DUE", [&] { AppendDate(out); });
  // The estimate's fraction is not padded (5 gives "12.5"), while COST always has two decimals,
  // e.g. "123.05".
  field("ESTIMATE", [&] {
    AppendUnsigned(Below(200), out);
    out += '.';
    AppendUnsigned(Below(100), out);
  });
  field("COST", [&] {
    AppendUnsigned(Below(100000), out);
    out += '.';
    AppendTwoDigits(Below(100), out);
  });
  field("VOTES", integer(Below(1000)));
  field("TAGS", [&] {
    // Zero to three tags joined by ", ". Tags may repeat, and zero tags writes TAGS="".
    const std::size_t tags = Below(4);
    for (std::size_t i = 0; i < tags; ++i) {
      if (i != 0) out += ", ";
      out += Pick(kTags);
    }
  });
  field("DESCRIPTION", [&] { AppendDescription(out); });
  field("NOTES", [&] { AppendWideNotes(out); });
  out += "/>";
}

std::string GeneratePacket(std::size_t records, std::uint64_t seed, std::size_t descriptionSentences) {
  PacketGenerator generator(seed, descriptionSentences);
  std::string packet = PacketGenerator::Head();
  // Reserving after Head keeps its text and sizes the buffer up front, so appending records rarely
  // reallocates. The estimate does not limit the packet's size.
  packet.reserve(records * 900 + 4096);
  for (std::size_t number = 1; number <= records; ++number) generator.AppendRecord(number, packet);
  packet += PacketGenerator::Tail();
  return packet;
}

}  // namespace velm::bench
