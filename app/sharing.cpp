// TMain1: LAN sharing. Discovery and transfer come with LAN sharing.
#include "mainmedia.h"

namespace velloran {

void TMain1::DiscoverPeers() {}

void TMain1::SendBtnClick() {}

void TMain1::SendBtn2Click() {}

void TMain1::ConnectBtnClick() {}

}  // namespace velloran
