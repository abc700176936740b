#include "outside/Lumbeth/show_media_ui.h"

void CShowMediaUI::SetSoftVersion(int version) { m_nSoftVersion.store(version); }

int CShowMediaUI::GetSoftVersion() const { return m_nSoftVersion.load(); }
