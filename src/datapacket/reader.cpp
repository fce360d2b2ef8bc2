/*
 * Forwards each public call of TDATAPACKET_READ to its Impl, which holds all reading state. The
 * wrapper's own work is only the field lookups by level and index, which turn a stored type and
 * subtype into a FieldKind or return a stored width.
 */
#include "datapacket/reader_internal.h"

#include "datapacket/reader_stages_internal.h"

namespace velm::datapacket {

TDATAPACKET_READ::TDATAPACKET_READ() : impl_(std::make_unique<Impl>()) {}
TDATAPACKET_READ::~TDATAPACKET_READ() = default;

std::uint16_t TDATAPACKET_READ::ReadHeader(const char* buffer, std::size_t length) {
  return impl_->ReadHeader(buffer, length);
}
std::uint16_t TDATAPACKET_READ::NextField(FieldDescription& field, bool& end) {
  return impl_->NextField(field, end);
}
std::uint16_t TDATAPACKET_READ::NextParameter(Parameter& param, bool& end) {
  return impl_->NextParameter(param, end);
}
std::uint16_t TDATAPACKET_READ::NextRecord(std::uint8_t& rowState, bool& end) {
  return impl_->NextRecord(rowState, end);
}
std::uint16_t TDATAPACKET_READ::NextValue(std::size_t capacity, Value& value) {
  return impl_->NextValue(capacity, value);
}

// The current read pointer, into either the caller's buffer or the reader's own copy of the text.
const char* TDATAPACKET_READ::Position() const {
  return impl_->p;
}
void TDATAPACKET_READ::SetMark() {
  impl_->SetMark();
}
void TDATAPACKET_READ::ReturnToMark() {
  impl_->ReturnToMark();
}
const char* TDATAPACKET_READ::KeepFrom() const {
  return impl_->KeepFrom();
}
void TDATAPACKET_READ::MoveWindow(const WindowMove& move) {
  impl_->MoveWindow(move);
}

// Level and index must name a level and a field that have already been read; neither is
// range-checked here.
FieldKind TDATAPACKET_READ::KindOfField(int level, int index) const {
  const FieldInfo& field = impl_->levels[static_cast<std::size_t>(level)].fields[static_cast<std::size_t>(index)];
  return KindOf(field.type, field.subtype);
}
int TDATAPACKET_READ::FieldWidth(int level, int index) const {
  return impl_->levels[static_cast<std::size_t>(level)].fields[static_cast<std::size_t>(index)].width;
}
// The size the value buffer needs, as worked out by Impl.
std::size_t TDATAPACKET_READ::ValueCapacity() const {
  return impl_->capacity;
}

}  // namespace velm::datapacket
