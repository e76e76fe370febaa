#pragma once
// One period of the simulator's sweep mount as our MP3 decoder gives it (left channel),
// the reference findJumps() follows a player's output through.

#include <vector>

namespace velora::sim {

std::vector<float> sweepLoop();

}  // namespace velora::sim
