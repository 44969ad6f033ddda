#pragma once

#include "desktop/host/ServiceProxy.h"
#include "desktop/settings/ServiceLink.h"

namespace quorvel {

// The settings dialogs' view of the line service: the proxy's three channels.
class ProxyServiceLink final : public ServiceLink {
public:
    explicit ProxyServiceLink(ServiceProxy &proxy)
        : m_proxy(proxy)
    {
    }
    bool sendCommand(const QStringList &fields) override { return m_proxy.sendCommand(fields); }
    bool sendControl(const QStringList &fields) override { return m_proxy.sendControl(fields); }
    bool sendSpeech(const QStringList &fields) override { return m_proxy.sendSpeech(fields); }

private:
    ServiceProxy &m_proxy;
};

} // namespace quorvel
