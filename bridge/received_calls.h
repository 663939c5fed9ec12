#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace perch {

// The calls one document has sent, by their (callback, error) ids, so that a
// call that arrives twice (an aborted fetch that the bridge sends again on
// the message channel) runs once. Both ids are random, so the pair matches
// only a resent call. Only the latest kCapacity pairs are held: an older pair
// is forgotten and would run again, never the other way round.
class ReceivedCalls {
public:
    static constexpr std::size_t kCapacity = 256;

    // True the first time a pair is seen (it is then remembered); false when
    // it is already held.
    bool first_time(std::uint32_t callback, std::uint32_t error);
    // A new document: it never sends its predecessor's calls again.
    void forget_all();

private:
    std::array<std::uint64_t, kCapacity> pairs_{};
    std::size_t held_ = 0;  // pairs_[0, held_) are in use
    std::size_t next_ = 0;  // the slot the next pair takes
};

}  // namespace perch
