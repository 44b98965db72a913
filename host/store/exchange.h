// The host-data exchange document (JSON) between its text and the database: the text is parsed
// and guarded in exchange_import.cpp, its records read and written in exchange_records.cpp, the
// database dumped in exchange_dump.cpp. Only these files include the JSON library: it is slow
// to compile.
#pragma once

#include <nlohmann/json.hpp>

#include "core/status.h"
#include "store/store.h"

namespace host::store {

// Checks every record of a parsed document, then replaces the database's contents with it in
// one transaction; a refusal names the record, the field and the reason, and changes nothing.
Status ImportDocument(const nlohmann::json& doc, Store::Impl& impl);

}  // namespace host::store
