// Pins the virtual slot numbers of IOHandler and IOCursor. A handler library
// built by another compiler reaches the operations only by slot number, so
// the test calls each slot straight from the object's virtual table, as the
// Itanium C++ ABI lays it out (the object's first word points at slot 0), and
// checks which operation ran.

#include "handler/io_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

std::string lastCall;

class ProbeCursor final : public IOCursor {
 public:
  void Reserved0() override { lastCall = "slot0"; }
  void Reserved1() override { lastCall = "slot1"; }
  bool Execute(const char*) override { return Note("Execute"); }
  void Reserved3() override { lastCall = "slot3"; }
  bool BindColumn(std::int32_t, char*, std::uint32_t, unsigned char*) override {
    return Note("BindColumn");
  }
  bool EndBind() override { return Note("EndBind"); }
  bool Fetch() override { return Note("Fetch"); }
  void Release() override { lastCall = "Release"; }

 private:
  static bool Note(const char* name) {
    lastCall = name;
    return true;
  }
};

class ProbeHandler final : public IOHandler {
 public:
  void Reserved0() override { lastCall = "slot0"; }
  IOCursor* CreateCursor() override {
    lastCall = "CreateCursor";
    return nullptr;
  }
  bool Finish() override {
    lastCall = "Finish";
    return true;
  }
  void Release() override { lastCall = "Release"; }
};

// Calls slot `slot` of object as a function taking only the object; every
// argument beyond `this` is left out, which the slots under test tolerate
// because the probes ignore them.
template <typename Base>
void CallSlot(Base* object, int slot) {
  using SlotFunction = void (*)(Base*);
  SlotFunction* table = *reinterpret_cast<SlotFunction**>(object);
  table[slot](object);
}

struct SlotCase {
  int slot;
  const char* operation;
};

TEST(IOHandlerSlots, CursorOperationsSitInTheirSlots) {
  const SlotCase kCases[] = {
      {0, "slot0"},      {1, "slot1"},   {2, "Execute"}, {3, "slot3"},
      {4, "BindColumn"}, {5, "EndBind"}, {6, "Fetch"},   {7, "Release"},
  };
  ProbeCursor probe;
  for (const SlotCase& c : kCases) {
    lastCall.clear();
    CallSlot<IOCursor>(&probe, c.slot);
    EXPECT_EQ(lastCall, c.operation) << "slot " << c.slot;
  }
}

TEST(IOHandlerSlots, HandlerOperationsSitInTheirSlots) {
  const SlotCase kCases[] = {
      {0, "slot0"}, {1, "CreateCursor"}, {2, "Finish"}, {3, "Release"},
  };
  ProbeHandler probe;
  for (const SlotCase& c : kCases) {
    lastCall.clear();
    CallSlot<IOHandler>(&probe, c.slot);
    EXPECT_EQ(lastCall, c.operation) << "slot " << c.slot;
  }
}

// Neither class may gain a virtual destructor (it would take two slots) or
// data members: the object is one pointer to its table of slots.
static_assert(sizeof(IOCursor) == sizeof(void*));
static_assert(sizeof(IOHandler) == sizeof(void*));
static_assert(!std::has_virtual_destructor_v<IOCursor>);
static_assert(!std::has_virtual_destructor_v<IOHandler>);

}  // namespace
