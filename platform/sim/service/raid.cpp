// RAID controllers of the simulated component service: answers the RAID
// command family for target 9 (Broadcom RAID) and 12 (Microsemi RAID) from
// the scenario's controllers, and keeps what the configuration commands
// change for the life of the service. This file routes a request; the
// records are written in raid_answers.cpp, the configuration commands are
// in raid_config.cpp.
#include <algorithm>
#include <utility>

#include "raid_ops.h"

namespace simd::raid {
namespace {

// The live controllers of both families in one list. load() replaces it as a whole, and the
// configuration commands change it in place through the pointer that controller_of returns.
State g_state;

// Declared early because answer() needs it; the definition in the later unnamed namespace is the
// same function.
const char *name_of(uint16_t command);

// A controller of the other family answers these with kUnsupported, before any controller is
// looked up.
bool microsemi_only(uint16_t command) {
    switch (command) {
        case RAID_CTRL_PROPERTIES:
        case RAID_GET_ARRAY_LIST:
        case RAID_GET_ARRAY_INFO:
        case RAID_MANAGE_ARRAY:
        case RAID_MANAGE_SPARE:
            return true;
        default:
            return false;
    }
}

// Matches the family as well as the id, so a Broadcom and a Microsemi controller may share a
// number. Null stands both for a request without an id and for an id nobody has; answer() tells
// the two apart.
Controller *controller_of(Call &call) {
    auto id = call.in.number(rq::kCtrlId);
    if (!id) return nullptr;
    for (Controller &c : g_state.controllers) {
        if (c.target() == call.request.target && c.id == static_cast<int32_t>(*id)) return &c;
    }
    return nullptr;
}

// Commands whose outcome the tool reads from data byte 0.
bool outcome_in_data(uint16_t command) {
    return command == RAID_CREATE_LD || command == RAID_DELETE_LD || command == RAID_MANAGE_ARRAY ||
           command == RAID_MANAGE_SPARE;
}

// Checks run from the general to the specific: known command, right family, then controller. An
// unknown command is therefore kUnsupported even when its controller id is wrong too.
int32_t answer(Call &call) {
    uint16_t command = call.request.command;
    if (name_of(command) == nullptr) return kUnsupported;
    if (microsemi_only(command) && call.request.target != kRaidTargetMicrosemi) return kUnsupported;
    // Answered before the lookup, since a request for the list names no controller.
    if (command == RAID_GET_CTRL_LIST) return ctrl_list(call, g_state);
    Controller *c = controller_of(call);
    if (c == nullptr) return call.in.has(rq::kCtrlId) ? kNoController : kBadRequest;
    // Answers name their controller, as the request did, except where the
    // tool takes data byte 0 as the outcome: there 0 must mean success.
    if (!outcome_in_data(command)) call.out.put(an::kCtrlId, static_cast<uint32_t>(c->id));
    switch (command) {
        case RAID_GET_CTRL_INFO:
            return ctrl_info(call, *c);
        case RAID_GET_PD_LIST:
            id_list(call, ids_of(c->pds));
            return kOk;
        case RAID_GET_PD_INFO:
            return pd_info(call, *c);
        case RAID_GET_LD_LIST:
            id_list(call, ids_of(c->lds));
            return kOk;
        case RAID_GET_LD_INFO:
            return ld_info(call, *c);
        case RAID_GET_BBU_INFO:
            return bbu_info(call, *c);
        case RAID_CREATE_LD:
            return create_ld(call, *c);
        case RAID_DELETE_LD:
            return delete_ld(call, *c);
        case RAID_CTRL_PROPERTIES:
            return ctrl_properties(call, *c);
        case RAID_GET_CTRL_HEALTH:
            return ctrl_health(call, *c);
        case RAID_GET_ARRAY_LIST:
            id_list(call, ids_of(c->arrays));
            return kOk;
        case RAID_GET_ARRAY_INFO:
            return array_info(call, *c);
        case RAID_MANAGE_ARRAY:
            return manage_array(call, *c);
        case RAID_MANAGE_SPARE:
            return manage_spare(call, *c);
        // Reached by a command that name_of knows but this switch does not, so a new command has
        // to be added in both places.
        default:
            return kUnsupported;
    }
}

}  // namespace

// Drops every change made so far. If the parser throws, the assignment does not happen and the old
// state stays.
void load(const nlohmann::json &section) { g_state = parse_scenario(section); }

bool handles(const Request &request) {
    return request.status == 0 &&
           (request.target == kRaidTargetBroadcom || request.target == kRaidTargetMicrosemi);
}

void handle(const Request &request, Response &response) {
    // The stated length is cut to the bytes that are there: 100 stated over a 64-byte buffer reads
    // 64. A shorter length hides the rest of the buffer from the payload checks.
    std::size_t length = std::min<std::size_t>(request.length, request.data.size());
    Call call{request, response, Payload(request.data.first(length)), RecordWriter(response.data)};
    int32_t outcome = answer(call);
    response.status = outcome;
    // The handlers write straight into the response, and answer() puts the controller id there
    // before the command can fail, so a failure has to wipe what was written.
    if (outcome != kOk) {
        // A failed answer carries no record, only its code.
        std::fill(response.data.begin(), response.data.end(), uint8_t{0});
        response.length = 0;
        // For these commands the code goes into the data as well as the status, because an
        // all-zero record would read as success. The length set to 0 above is raised again to
        // cover it.
        if (outcome_in_data(request.command)) {
            RecordWriter(response.data).put(an::kOutcome, static_cast<uint32_t>(outcome));
            response.length = static_cast<uint16_t>(an::kOutcome.end());
        }
    }
}

namespace {
// Doubles as the table of known commands: answer() refuses whatever gives null here.
const char *name_of(uint16_t command) {
    switch (command) {
        case RAID_GET_CTRL_LIST:
            return "RAID_GET_CTRL_LIST";
        case RAID_GET_CTRL_INFO:
            return "RAID_GET_CTRL_INFO";
        case RAID_GET_PD_LIST:
            return "RAID_GET_PD_LIST";
        case RAID_GET_PD_INFO:
            return "RAID_GET_PD_INFO";
        case RAID_GET_LD_LIST:
            return "RAID_GET_LD_LIST";
        case RAID_GET_LD_INFO:
            return "RAID_GET_LD_INFO";
        case RAID_GET_BBU_INFO:
            return "RAID_GET_BBU_INFO";
        case RAID_CREATE_LD:
            return "RAID_CREATE_LD";
        case RAID_DELETE_LD:
            return "RAID_DELETE_LD";
        case RAID_CTRL_PROPERTIES:
            return "RAID_CTRL_PROPERTIES";
        case RAID_GET_CTRL_HEALTH:
            return "RAID_GET_CTRL_HEALTH";
        case RAID_GET_ARRAY_LIST:
            return "RAID_GET_ARRAY_LIST";
        case RAID_GET_ARRAY_INFO:
            return "RAID_GET_ARRAY_INFO";
        case RAID_MANAGE_ARRAY:
            return "RAID_MANAGE_ARRAY";
        case RAID_MANAGE_SPARE:
            return "RAID_MANAGE_SPARE";
        default:
            return nullptr;
    }
}
}  // namespace

// Unlike name_of, gives text for any number, so the result can be printed unchecked.
const char *command_name(uint16_t command) {
    const char *name = name_of(command);
    return name != nullptr ? name : "RAID_UNKNOWN";
}

}  // namespace simd::raid
