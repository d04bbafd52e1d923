#pragma once

#include <glib-object.h>
#include <glib.h>

#include <QByteArray>

#include <memory>

namespace velmora {

// Owning pointers for GLib values, so every early return releases what it took.
template <auto release>
struct GlibReleaser {
    template <typename T>
    void operator()(T* value) const {
        release(value);
    }
};

using GErrorPtr = std::unique_ptr<GError, GlibReleaser<g_error_free>>;
using GHashTablePtr = std::unique_ptr<GHashTable, GlibReleaser<g_hash_table_unref>>;
template <typename T>
using GObjectPtr = std::unique_ptr<T, GlibReleaser<g_object_unref>>;

// A GList that owns a reference to each of its GObject elements.
struct GObjectListReleaser {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using GObjectListPtr = std::unique_ptr<GList, GObjectListReleaser>;

// A string-to-string table that owns copies of its keys and values.
inline GHashTablePtr newStringTable() {
    return GHashTablePtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

inline void insertString(GHashTable* table, const char* key, const QByteArray& value) {
    g_hash_table_insert(table, g_strdup(key), g_strdup(value.constData()));
}

}  // namespace velmora
