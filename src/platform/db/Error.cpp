#include "platform/db/Error.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace brl::db {

DatabaseError::DatabaseError(std::string message, std::vector<std::intptr_t> codes, std::vector<int> systemErrors)
    : Error(std::move(message)), codes_(std::move(codes)), systemErrors_(std::move(systemErrors)) {}

bool DatabaseError::NoSpace() const {
    return std::any_of(systemErrors_.begin(), systemErrors_.end(), [](int e) { return e == ENOSPC || e == EDQUOT; });
}

bool DatabaseError::HasCode(std::intptr_t code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool DatabaseError::Unreachable() const {
    static const std::intptr_t kCodigos[] = {
        335544344,  // isc_io_error (the file could not be opened or read)
        335544375,  // isc_unavailable
        335544421,  // isc_connect_reject (a server starting or stopping)
        335544506,  // isc_shutinprog
        335544528,  // isc_shutdown
        335544648,  // isc_conn_lost
        335544721,  // isc_network_error
        335544722,  // isc_net_connect_err
        335544723,  // isc_net_connect_listen_err
        335544726,  // isc_net_read_err
        335544727,  // isc_net_write_err
        335544741,  // isc_lost_db_connection
        335544856,  // isc_att_shutdown
        335544971,  // isc_net_server_shutdown
        335545106,  // isc_login_error (the server could not check the login; a wrong one is isc_login)
    };
    return std::any_of(std::begin(kCodigos), std::end(kCodigos), [this](std::intptr_t c) { return HasCode(c); });
}

}  // namespace brl::db
