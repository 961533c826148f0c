// Records what the code under test writes to the debug output.
#ifndef TALVIK_NET_TEST_LOG_DOUBLE_H
#define TALVIK_NET_TEST_LOG_DOUBLE_H

#include <string>
#include <vector>

namespace logdouble {

// "<level>text", the text exactly as formatted (no line end added).
std::vector<std::string> take();

}  // namespace logdouble

#endif
