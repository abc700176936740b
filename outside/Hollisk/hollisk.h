// CHollisk: the chat history viewer. The caller makes one, gives it the
// user's database (setLocatDb), the user (setSelfInfo) and the main window
// (setParentDlg), fills the public members with the contact, calls
// ReClickRightKey and runs it modally (DoModal). It lists the contact's rows
// of the chat log, newest page first, each with its sender, time and text
// in the row's chat font (pictures included), and pages back and forth.
//
// The contact (public members):
//   m_nChatKind 1  a person: m_strId his user id, m_strAccount his
//                  enterprise account; rows of kind 2 between him and the
//                  user (SO_GetCountByPerson, SO_GetHolliskByOther)
//   m_nChatKind 2  a group: m_strId the group number, m_strAccount the group
//                  kind in decimal; the group's rows (SO_GetCountByGroup,
//                  SO_GetHolliskByGroup)
//   m_nChatKind 0  a partner company: m_strId its id, m_strAccount its
//                  enterprise number; the trade chat rows (kind 68) of that
//                  pair
//   no m_strId     every chat row of the user, persons and groups
//                  (SO_GetCountByCondition, SO_GetHolliskByKeyword with no
//                  keyword): the function button's history
// m_nFlag and m_hOwner are kept as the callers set them.
//
// Look (a skinned ZqBaseDlg, kWidth x kHeight): the caption "消息记录", a
// line naming the contact with the number of rows and the page, the rows
// (ChatView of Estrivel), and the buttons "上一页" (older), "下一页"
// (newer) and "关闭".
//
// Every value reaches the store as a bound argument. The store is used on
// the calling thread, through ManageDb.
#pragma once

#include <vector>

#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Estrivel/chat_view.h"
#include "outside/Haddrin/zq_btn.h"

class Dorvane;

class CHollisk : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 480;
  static constexpr int kPageSize = 20;
  static constexpr UINT kRowsId = 1101;
  static constexpr UINT kOlderId = 1102;
  static constexpr UINT kNewerId = 1103;
  static constexpr UINT kCloseId = 1104;

  // One listed row of the chat log.
  struct HistoryRow {
    CString sender;
    CString time;
    CString text;
    CHARFORMATA font{};
    bool own = false;
  };

  explicit CHollisk(CWnd* parent = nullptr);
  ~CHollisk() override;

  void setLocatDb(Dorvane* db) { m_pDb = db; }
  // Copies the fields the viewer uses (never the password).
  void setSelfInfo(const define_by_wmk::UserSelfInfo& self, bool business);
  // The main window; it owns the modal run when no parent was given.
  void setParentDlg(CWnd* parent);
  // Reads the newest page of the contact the members name.
  void ReClickRightKey();

  // The contact, as the callers set it (see the top).
  int m_nChatKind = 0;
  CString m_strId;
  CString m_strAccount;
  int m_nFlag = 0;
  HWND m_hOwner = nullptr;

  // What the viewer lists.
  const std::vector<HistoryRow>& GetRows() const { return m_Rows; }
  int GetTotal() const { return m_nTotal; }
  // Pages counted from the newest (0).
  int GetPage() const { return m_nPage; }
  int GetPageCount() const;
  void ShowPage(int page);
  bool IsBusiness() const { return m_bBusiness; }
  CWnd* GetParentDlg() const { return m_pMainWnd; }
  CString GetHeading() const;
  ChatView& GetView() { return m_View; }

  // Reads a chat font descriptor (nine fields each followed by "<|||>");
  // false, with `font` unchanged, for any other text.
  static bool ParseFontDescriptor(const CString& text, CHARFORMATA& font);

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  enum class Source { kPerson, kTrade, kGroup, kAll };
  Source GetSource() const;
  // The rows the store holds for the contact, and one page of them.
  int CountRows() const;
  void ReadPage(int offset, int limit);
  CString PeerName() const;
  void ShowRows();
  void Layout();

  Dorvane* m_pDb = nullptr;
  CWnd* m_pMainWnd = nullptr;
  CString m_strSelfName;
  CString m_strSelfAccount;
  LONGLONG m_nSelfId = 0;
  CString m_strSelfEmployeeNumber;
  bool m_bBusiness = false;
  bool m_bLoaded = false;
  CString m_strPeerName;  // read by ReClickRightKey

  std::vector<HistoryRow> m_Rows;
  int m_nTotal = 0;
  int m_nPage = 0;

  ChatView m_View;
  ZqBtn m_OlderButton;
  ZqBtn m_NewerButton;
  ZqBtn m_CloseButton;
};
