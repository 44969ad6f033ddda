/*
 * Creates in-process endpoints that all share one hub made in the constructor. The test queries on
 * sent texts and open counts are passed straight to that hub.
 */
#include "shared/channel/LoopbackChannelFactory.h"

#include "shared/channel/LoopbackChannel.h"
#include "shared/channel/LoopbackHub.h"

namespace quorvel {

LoopbackChannelFactory::LoopbackChannelFactory()
    : m_hub(std::make_shared<LoopbackHub>())
{
}

LoopbackChannelFactory::~LoopbackChannelFactory() = default;

std::unique_ptr<Channel> LoopbackChannelFactory::create(QObject *parent)
{
    // Each endpoint keeps a shared pointer to the hub, so the hub stays alive while any endpoint
    // remains.
    return std::make_unique<LoopbackChannel>(m_hub, parent);
}

QStringList LoopbackChannelFactory::sent(int number) const
{
    return m_hub->sent(number);
}

void LoopbackChannelFactory::clearSent()
{
    m_hub->clearSent();
}

int LoopbackChannelFactory::openCount(int number) const
{
    return m_hub->openCount(number);
}

} // namespace quorvel
