// CBrimsolWnd: the person details dialog. The caller makes one, gives it
// the person (a user record holding his id and enterprise account), the
// user's database, the main window and whether the person is the user
// himself (SetUserInfo), and runs it modally.
//
// It reads the person's card from the store (SO_GetPersonFloatInfo) and
// shows his picture, name and employee number, company, department, duty,
// phones, e-mail and signature; "没有该人员的资料" when the store holds none.
//
// The user's own details (own flag 1) are editable: the signature, and a
// new picture given as the path of an image file. "确定" then tells the main
// window what changed (SendMessage; the texts stay the dialog's):
//   WM_SET_OWN_NAME (CString* signature)    when the signature changed
//   WM_SET_OWN_LOGO (CString* picture path) when a picture was given
// and ends the dialog with IDOK; a signature the main window refuses (its
// answer is not 0; it has said why) keeps the dialog open with the field
// focused, and nothing else is handed on. "关闭" ends it with IDCANCEL and
// changes nothing. Every value reaches the store as a bound argument.
#pragma once

#include <utility>
#include <vector>

#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"

class Dorvane;

class CBrimsolWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 380;
  static constexpr int kHeight = 420;
  static constexpr UINT kSignatureEdit = 1201;
  static constexpr UINT kPictureEdit = 1202;

  explicit CBrimsolWnd(CWnd* parent = nullptr);
  ~CBrimsolWnd() override;

  // The person (id and account are read), the store, the main window, and
  // 1 for the user's own details (editable), 0 for anyone else's.
  void SetUserInfo(const define_by_wmk::UserSelfInfo& person, Dorvane* db, CWnd* mainWnd, int own);

  bool IsOwn() const { return m_bOwn; }
  LONGLONG GetPersonId() const { return m_nPersonId; }
  const CString& GetAccount() const { return m_strAccount; }
  CWnd* GetMainWnd() const { return m_pMainWnd; }
  // What the dialog shows, read from the store by OnInitDialog.
  bool HasCard() const { return m_bHasCard; }
  const CString& GetName() const { return m_strName; }
  const std::vector<std::pair<CString, CString>>& GetLines() const { return m_Lines; }
  ZqEdt& GetSignatureEdit() { return m_SignatureEdit; }
  ZqEdt& GetPictureEdit() { return m_PictureEdit; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 private:
  void ReadCard();

  LONGLONG m_nPersonId = 0;
  CString m_strAccount;
  Dorvane* m_pDb = nullptr;
  CWnd* m_pMainWnd = nullptr;
  bool m_bOwn = false;

  bool m_bHasCard = false;
  CString m_strName;
  CString m_strSubtitle;
  CString m_strSignature;
  CString m_strLogo;
  std::vector<std::pair<CString, CString>> m_Lines;
  CBitmap m_Logo;

  ZqEdt m_SignatureEdit;
  ZqEdt m_PictureEdit;
  ZqBtn m_OkButton;
  ZqBtn m_CloseButton;
  CFont m_NameFont;
};
