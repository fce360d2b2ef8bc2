/*
 * Saves and restores the pull reader's position and nesting so that reading can resume from a
 * mark. It also moves the reader's pointers when the text window is refilled. SetMark and
 * ReturnToMark copy the same set of fields. KeepFrom gives the earliest byte still needed, and
 * MoveWindow then rebases every pointer in the kept range onto its new place, copying open element
 * names that lie in the dropped part.
 */
#include <functional>

#include "datapacket/reader_stages_internal.h"

namespace velm::datapacket {
namespace {

// Pointers of different windows are compared through std::less, which
// orders any two pointers.
bool Within(const char* x, const char* begin, const char* end) {
  // Both ends count as inside, so a pointer exactly at end, such as a position just past the kept
  // bytes, is moved too.
  return !std::less<const char*>()(x, begin) && !std::less<const char*>()(end, x);
}

const char* Earlier(const char* a, const char* b) {
  // On equal pointers a is returned.
  return std::less<const char*>()(b, a) ? b : a;
}

}  // namespace

void TDATAPACKET_READ::Impl::SetMark() {
  mark.p = p;
  mark.depth = depth;
  // Only the first depth entries of the stack are live, so only those are saved and, in
  // ReturnToMark, restored.
  std::copy(stack.begin(), stack.begin() + depth, mark.stack.begin());
  mark.hasPutBack = hasPutBack;
  mark.putBack = putBack;
  mark.recordLevel = recordLevel;
  mark.recordsBegun = recordsBegun;
  mark.recordsDone = recordsDone;
  mark.levelStates.resize(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    mark.levelStates[i] = {levels[i].valueIndex, levels[i].recordOpen};
  }
}

void TDATAPACKET_READ::Impl::ReturnToMark() {
  p = mark.p;
  depth = mark.depth;
  std::copy(mark.stack.begin(), mark.stack.begin() + depth, stack.begin());
  hasPutBack = mark.hasPutBack;
  putBack = mark.putBack;
  recordLevel = mark.recordLevel;
  recordsBegun = mark.recordsBegun;
  recordsDone = mark.recordsDone;
  // Levels beyond those the mark saw keep their current state.
  for (std::size_t i = 0; i < levels.size() && i < mark.levelStates.size(); ++i) {
    levels[i].valueIndex = mark.levelStates[i].first;
    levels[i].recordOpen = mark.levelStates[i].second;
  }
}

// Between records only the position and a put-back element look ahead;
// open elements behind them are kept by name.
const char* TDATAPACKET_READ::Impl::KeepFrom() const {
  const char* from = p;
  if (hasPutBack) {
    from = Earlier(from, putBack.name.data());
    if (putBack.attrBegin != nullptr) from = Earlier(from, putBack.attrBegin);
    // A text view with no data pointer is skipped, since it points nowhere in the window.
    if (putBack.text.data() != nullptr) from = Earlier(from, putBack.text.data());
  }
  return from;
}

void TDATAPACKET_READ::Impl::MoveWindow(const WindowMove& move) {
  const auto shift = [&move](const char* x) {
    // Example: with keepBegin at byte 100 and newBegin at byte 0, a pointer at byte 130 becomes
    // one at byte 30; pointers outside the kept range stay as they are.
    return Within(x, move.keepBegin, move.keepEnd) ? move.newBegin + (x - move.keepBegin) : x;
  };
  const auto shiftView = [&](std::string_view view) {
    return view.data() == nullptr ? view : std::string_view(shift(view.data()), view.size());
  };
  for (int i = 0; i < depth; ++i) {
    auto& name = stack[static_cast<std::size_t>(i)];
    // A name starting in the dropped part would dangle after the move, so it is copied into
    // keptNames, which owns it. A name starting exactly at keepBegin survives and is only shifted.
    if (name.data() != nullptr && Within(name.data(), move.dropBegin, move.keepBegin) &&
        name.data() != move.keepBegin) {
      std::string& kept = keptNames[static_cast<std::size_t>(i)];
      kept.assign(name);
      name = kept;
    } else {
      name = shiftView(name);
    }
  }
  if (hasPutBack) {
    putBack.name = shiftView(putBack.name);
    putBack.text = shiftView(putBack.text);
    if (putBack.attrBegin != nullptr) {
      putBack.attrBegin = shift(putBack.attrBegin);
      putBack.attrEnd = shift(putBack.attrEnd);
    }
  }
  p = shift(p);
  bufferEnd = move.newEnd;
  // Attribute lists of records already read are not looked at again.
  for (Level& level : levels) {
    level.recordAttrs.clear();
    level.mapped = false;
  }
  pending.clear();
}

}  // namespace velm::datapacket
