#pragma once
// A mail account's settings as the senders take them.
#include <memory>
#include <string>

namespace brl {

class IBrlConfigServidorCorreo {
public:
    virtual ~IBrlConfigServidorCorreo() = default;
    virtual std::string GetHost() const = 0;
    virtual int GetPort() const = 0;
    virtual std::string GetUserName() const = 0;
    virtual std::string GetPassWord() const = 0;
    virtual std::string GetSenderName() const = 0;
    virtual std::string GetClaveProveedor() const = 0;
    virtual std::string GetRefreshToken() const = 0;
};

}  // namespace brl
