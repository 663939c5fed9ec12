// Stand-in objects built on the SDK's C vtable declarations: every slot first
// answers E_NOTIMPL (and is recorded), then the methods the shell uses are set
// by name, so their signatures are the SDK's own.
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "standin.h"

namespace standin {

void record_not_implemented(const char* interface_name, std::size_t slot);
HRESULT STDMETHODCALLTYPE query_interface(ObjectBase* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE add_ref(ObjectBase* self);
ULONG STDMETHODCALLTYPE release(ObjectBase* self);

template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE not_implemented(ObjectBase* self) {
    record_not_implemented(self->interface_name, Slot);
    return E_NOTIMPL;
}

template <typename Function>
void set_slot(void* table, std::size_t slot, Function function) {
    std::memcpy(static_cast<char*>(static_cast<void*>(table)) + slot * sizeof(void*), &function, sizeof(function));
}

template <typename Vtbl, std::size_t... Slots>
void fill_not_implemented(Vtbl& table, std::index_sequence<Slots...>) {
    (set_slot(&table, Slots, &not_implemented<Slots>), ...);
}

// A vtable of `Vtbl`'s shape whose IUnknown slots work and whose other slots
// answer E_NOTIMPL until set.
template <typename Vtbl>
Vtbl vtable_with_defaults() {
    static_assert(sizeof(Vtbl) % sizeof(void*) == 0);
    Vtbl table;
    fill_not_implemented(table, std::make_index_sequence<sizeof(Vtbl) / sizeof(void*)>{});
    set_slot(&table, 0, &query_interface);
    set_slot(&table, 1, &add_ref);
    set_slot(&table, 2, &release);
    return table;
}

// Makes a stand-in object of type `Object` (an ObjectBase first) with one reference.
template <typename Object>
Object* make_object(const void* vtable, const char* interface_name, std::vector<const IID*> interfaces,
                    Engine* engine) {
    auto* object = new Object();
    object->vtable = vtable;
    object->interface_name = interface_name;
    object->interfaces = std::move(interfaces);
    object->engine = engine;
    object->destroy = [](ObjectBase* base) { delete static_cast<Object*>(base); };
    ++runtime().live_objects;
    return object;
}

// The stand-in object behind an interface pointer the shell hands back.
template <typename Object, typename Interface>
Object* self_of(Interface* pointer) {
    return static_cast<Object*>(reinterpret_cast<ObjectBase*>(pointer));
}

// Common entry of every implemented method: records it, checks the thread,
// fails calls on a closed engine and applies injected failures.
HRESULT begin_call(ObjectBase* self, const char* name);

}  // namespace standin
