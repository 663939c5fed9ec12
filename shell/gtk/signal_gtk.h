#pragma once

#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>

namespace perch::gtk {

namespace signal_detail {

// Connects `callback` to `signal` of `instance` when the signal passes
// `params` values between the instance and the data and returns a value
// exactly when `returns_value`; a mismatch is written as a diagnostic line and
// connects nothing (0). `release`, when given, gets `data` back exactly once:
// when the handler goes, or at once when nothing is connected.
gulong connect_checked(gpointer instance, const char* signal, std::size_t params, bool returns_value,
                       GCallback callback, gpointer data, GClosureNotify release, GConnectFlags flags);

// Writes the diagnostic line for the failure being handled, naming the signal
// `instance` is emitting. Called only from inside a catch block.
void report_handler_failure(gpointer instance) noexcept;

template <typename Function>
struct Signature;

template <typename R, typename... P>
struct Signature<R (*)(P...)> {
    using Result = R;
    using Params = std::tuple<P...>;
    static constexpr std::size_t count = sizeof...(P);

    // What GLib calls: the handler itself, with no failure escaping into C.
    template <auto Handler>
    static R call(P... params) noexcept {
        try {
            return Handler(params...);
        } catch (...) {
            report_handler_failure(std::get<0>(std::tuple<P...>(params...)));
        }
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// What GLib calls for `Handler` with data of type `Data`, checked against
// each other at compile time.
template <auto Handler, typename Data>
GCallback checked_callback() {
    using Checked = Signature<decltype(Handler)>;
    static_assert(Checked::count >= 2, "a handler takes the instance and its data");
    using First = std::tuple_element_t<0, typename Checked::Params>;
    using Last = std::tuple_element_t<Checked::count - 1, typename Checked::Params>;
    static_assert(std::is_pointer_v<First>, "a handler's first parameter is the emitting instance");
    static_assert(std::is_same_v<Last, Data*>, "a handler's last parameter has the type of the data it is given");
    return reinterpret_cast<GCallback>(&Checked::template call<Handler>);
}

template <auto Handler>
constexpr std::size_t signal_params = Signature<decltype(Handler)>::count - 2;

template <auto Handler>
constexpr bool returns_value = !std::is_void_v<typename Signature<decltype(Handler)>::Result>;

template <typename Data>
void delete_data(gpointer data, GClosure*) {
    delete static_cast<Data*>(data);
}

}  // namespace signal_detail

// Connects `Handler`, a plain function that takes the emitting instance, the
// signal's own values and `data`, to `signal` of `instance`. `data` must have
// the type of the handler's last parameter, and the signal must pass as many
// values and return a value when the handler does: a mismatch is not
// connected (0) and is written as a diagnostic line. A failure the handler
// throws is reported the way every callback's is and goes no further.
template <auto Handler, typename Instance, typename Data>
gulong connect_signal(Instance* instance, const char* signal, Data* data,
                      GConnectFlags flags = static_cast<GConnectFlags>(0)) {
    return signal_detail::connect_checked(instance, signal, signal_detail::signal_params<Handler>,
                                          signal_detail::returns_value<Handler>,
                                          signal_detail::checked_callback<Handler, Data>(), data, nullptr, flags);
}

// The same for data made for this one connection, which the connection then
// owns: it is deleted once the handler is disconnected or the instance
// finalized, never while the handler runs, and at once when nothing is connected.
template <auto Handler, typename Instance, typename Data>
gulong connect_signal(Instance* instance, const char* signal, std::unique_ptr<Data> data,
                      GConnectFlags flags = static_cast<GConnectFlags>(0)) {
    return signal_detail::connect_checked(
        instance, signal, signal_detail::signal_params<Handler>, signal_detail::returns_value<Handler>,
        signal_detail::checked_callback<Handler, Data>(), data.release(), &signal_detail::delete_data<Data>, flags);
}

// Disconnects `Handler` where connect_signal connected it to `instance` with `data`.
template <auto Handler, typename Instance, typename Data>
void disconnect_signal(Instance* instance, Data* data) {
    g_signal_handlers_disconnect_by_func(
        instance, reinterpret_cast<gpointer>(signal_detail::checked_callback<Handler, Data>()), data);
}

}  // namespace perch::gtk
