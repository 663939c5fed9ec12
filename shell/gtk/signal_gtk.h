#pragma once

#include <glib-object.h>

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace perch::gtk {

namespace signal_detail {

// Whether `signal` of `instance` passes `params` values between the instance
// and the data and returns a value exactly when `returns_value`; a mismatch
// is written as a diagnostic line.
bool handler_fits(gpointer instance, const char* signal, std::size_t params, bool returns_value);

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
    using Signature = signal_detail::Signature<decltype(Handler)>;
    static_assert(Signature::count >= 2, "a handler takes the instance and its data");
    using First = std::tuple_element_t<0, typename Signature::Params>;
    using Last = std::tuple_element_t<Signature::count - 1, typename Signature::Params>;
    static_assert(std::is_pointer_v<First>, "a handler's first parameter is the emitting instance");
    static_assert(std::is_same_v<Last, Data*>, "a handler's last parameter has the type of the data it is given");
    if (!signal_detail::handler_fits(instance, signal, Signature::count - 2,
                                     !std::is_void_v<typename Signature::Result>)) {
        return 0;
    }
    return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(&Signature::template call<Handler>),
                                 data, nullptr, flags);
}

}  // namespace perch::gtk
