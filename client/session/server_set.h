// CServerSet: the server settings dialog. The user chooses how the client
// finds its login server: through the proxy (the installation's default
// server) or through an address and port typed here. OK stores the choice
// in "SaveLoginInfoDb.db" and makes the matching address the update
// server's in "fwqxxpzb.db"; Cancel stores nothing.
//
// It works on the globals g_ServerIp, g_ServerPort, g_ServerLoginType and
// g_ProxyLogin (client_globals.h).
#pragma once

#include "client/session/dialog_controls.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"

class CServerSet : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 130;
  static constexpr int kProxyRadio = 1026;
  static constexpr int kOwnRadio = 1025;
  static constexpr int kProxyAddress = 1024;
  static constexpr int kProxyPort = 1006;
  static constexpr int kServerLabel = 1041;
  static constexpr int kServerAddress = 1002;
  static constexpr int kPortLabel = 1042;
  static constexpr int kServerPort = 1007;
  static constexpr int kOkId = 1;
  static constexpr int kCancelId = 2;
  // The port the update server gets with the proxy choice.
  static constexpr char kProxyUpdatePort[] = "70000";

  explicit CServerSet(CWnd* parent = nullptr);

  static const CRuntimeClass classCServerSet;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCServerSet; }

  void SetValues(const CString& proxyAddress, const CString& proxyPort, const CString& ownAddress,
                 const CString& ownPort, const CString& loginType);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

  void OnProxyLogin();
  void OnOwnServer();

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

 private:
  void CreateTemplateControls();

  CString m_strProxyAddress;
  CString m_strProxyPort;
  ZqEdt m_ProxyAddressEdt;  // 1024
  ZqEdt m_ProxyPortEdt;     // 1006
  ZqEdt m_ServerAddressEdt;  // 1002
  ZqEdt m_ServerPortEdt;     // 1007
  COLORREF m_crLabel = skin::kLinkText;
  ZqBtimapBtn m_OkBtn;
  ZqBtimapBtn m_CancelBtn;
  CCheckButton m_ProxyRadio;
  CCheckButton m_OwnRadio;
  CStaticText m_ServerLabel;
  CStaticText m_PortLabel;
};
