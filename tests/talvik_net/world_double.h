// The world of the bindings tests: socket and ioctl answered from a script
// while `active`, and recording doubles of the platform calls of the
// preserveConfig group. Everything else goes to the real libc.
#ifndef TALVIK_NET_TEST_WORLD_DOUBLE_H
#define TALVIK_NET_TEST_WORLD_DOUBLE_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace world {

struct Request {
    int socket_type;
    unsigned long code;
    std::string name;      // the name field up to its first zero
    bool name_terminated;  // byte 15 of the name field is zero
    uint16_t family;       // the word at byte 16 (interface requests)
    uint32_t ethtool_command;
};

struct Sockets {
    bool active = false;
    bool socket_fails = false;
    int request_errno = 0;           // non-zero: every request fails so
    unsigned char answer[16] = {};   // bytes 16..31 of an answered ifreq
    unsigned char ethtool[44] = {};  // an answered ethtool record
    std::vector<Request> requests;
    std::vector<int> socket_types;
    std::vector<int> socket_domains;
    std::vector<int> socket_protocols;
    std::set<int> open;  // sockets not closed yet
};
Sockets &sockets();

struct Platform {
    std::map<std::string, int> features;
    int partition = 3;          // GetMacrodefine_getint's answer
    int sd_present = 0;         // IsSDCardPresent's answer
    int mounted = 1;            // IsMounted's answer
    uint16_t enabled = 0xffff;  // written by GetAllPreserveStatus
    bool leave_mask = false;    // GetAllPreserveStatus does not write it
    int status = 0;             // returned by GetAllPreserveStatus
    int set_result = 0;         // returned by SetAllPreserveStatus
    std::vector<std::string> calls;
};
Platform &platform();

void reset();

}  // namespace world

#endif
