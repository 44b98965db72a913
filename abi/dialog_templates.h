// What the host's dialog engine and a plug-in's dialogs share: the byte layout of a dialog
// template table, its item types and edit kinds, the data-block binding rule, and the codes
// that pass between the engine and a dialog's event handler.
//
// A plug-in hands the whole table to HostRunDialog, which picks a template by its id; the
// table belongs to the plug-in and the host keeps copies of what it parses. Layout
// (little-endian; texts NUL-terminated Mazovia, control bytes 1 to 5 kept):
//
//   offset 0  uint32  length L of what follows; the table is 4 + L bytes
//   records   uint16 body length B (what follows this word and the next), uint16 item count;
//             body: int16 -1, uint16 id, uint16 flags, 3 x uint16 0, uint16 width,
//             uint16 height, 2 x uint16 0, caption, then the items; the items end exactly at
//             the body's end
//   item      edit fields only: uint16 5, uint16 0x26 ahead of the common part;
//             common: uint16 type, id, flags, hot key; int16 column, row, width, height;
//             uint32 extra; text;
//             edit fields only, 18 bytes: 7 x 0, uint16 max length, uint16 edit kind,
//             uint16 0, uint16 max length again, uint16 1, one 0 byte
//
// Binding rule: the data block of a template holds, in item order, an int16 per tab page, a
// uint16 per run of consecutive check boxes (bit i = i-th box of the run), max length + 1 bytes
// per edit field and an int16 per choice list; nothing for the other items.
#pragma once

#include <cstdint>

namespace dialog_abi {

enum ItemType : std::uint16_t {
  kButton = 0,
  kTabPage = 1,
  kCheckBox = 2,
  kStaticText = 3,
  kDisplayLine = 4,
  kEditField = 5,
  kChoiceList = 6,
  kFrame = 7,
};

// Edit kinds: a text, or a date kept as YYYYMMDD and shown as DD.MM.YYYY.
inline constexpr std::uint16_t kEditKindText = 0x0008;
inline constexpr std::uint16_t kEditKindDate = 0x0208;

// The id of an item that no one addresses.
inline constexpr std::uint16_t kNoId = 0xFFFF;

// The buttons that close a dialog, and the results HostRunDialog returns for them: "OK" stores
// the controls into the data block, "~A~nuluj" (and Esc) leaves the block as it was.
inline constexpr int kIdOk = 0x5001;
inline constexpr int kIdCancel = 0x5002;

// Events the engine sends to a handler as (item id, event).
inline constexpr int kEventOpen = -2;          // the dialog opens (item 0)
inline constexpr int kEventPressed = 1;        // a button, or an edit field left changed
inline constexpr int kEventBoxToggled = 3;     // a check box
inline constexpr int kEventChoiceChanged = 4;  // a choice list's line
inline constexpr int kEventStepForward = 6;    // "+" outside a text edit (the focused item)
inline constexpr int kEventStepBack = 7;       // "-" outside a text edit

// A handler's answers: any negative value (kResultHandled) handled, stay; kResultDefault the
// engine's own handling (the closing buttons close); kResultRedraw redraw and stay; an item id
// redraw, focus that item and stay.
inline constexpr int kResultHandled = -2;
inline constexpr int kResultDefault = 0;
inline constexpr int kResultRedraw = 0x1002;

}  // namespace dialog_abi
