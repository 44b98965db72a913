// The plug-in's dialog template table: templates 20138 (export options), 20139 (decree
// configuration) and 20140 (processing), in this order, in the host engine's byte layout.
//
// The table is static data built at compile time; every dialog call hands the whole table to the
// host, which picks a template by its id. Its byte layout, item types and binding rule are
// those of abi/dialog_templates.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/dialog_templates.h"

namespace plugin {

inline constexpr int kOptionsDialogId = 20138;
inline constexpr int kDecreeDialogId = 20139;
inline constexpr int kProgressTemplateId = 20140;

// The whole table (its first four bytes are the length word) and its size in bytes.
extern const unsigned char* const kDialogTemplateTable;
extern const std::size_t kDialogTemplateTableSize;

}  // namespace plugin
