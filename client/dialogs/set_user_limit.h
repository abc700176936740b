// SetUserLimit: the small modeless dialog "设置人员权限" in which an
// organisation administrator ticks the rights of one employee. The main
// window creates it on first use, fills it (SetUserInfo) and keeps it for
// the rest of the run; OK, Cancel and the close button hide it.
//
// Rights text: codes each followed by ",". The boxes and their codes:
//
//   box   caption          tick index  codes written  code read
//   1003  "发送系统消息"    0           901            901
//   1004  "语音"            1           904, 905       904
//   1048  "多人语音"        2           906            906
//   1049  "视频"            3           907, 908       907
//   1050  "视频会议"        4           909            909
//   1052  "文件传输"        5           902, 903       902
//   1051  "全部选中" / "全部取消": ticks or clears the six
//
// A code is read as a whole entry of the text, never as a part of a longer
// number. OK builds the new text: the codes the dialog does not offer (100
// among them) as they stood, then the codes of the ticked boxes in the order
// of the table; when the ticks differ from those the dialog was filled
// with, the new text replaces the stored one and the owner sends it.
#pragma once

#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "platform/ui/winuser_ext.h"

// Who takes the changed rights (the main window).
class UserLimitOwner {
 public:
  virtual ~UserLimitOwner() = default;
  // Reads the dialog's rights with GetUserInfo and sends them.
  virtual void SendSetUserLimit() = 0;
};

class SetUserLimit : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 184;
  static constexpr int kSystemMessageBox = 1003;
  static constexpr int kVoiceBox = 1004;
  static constexpr int kMultiVoiceBox = 1048;
  static constexpr int kVideoBox = 1049;
  static constexpr int kVideoMeetingBox = 1050;
  static constexpr int kFileTransferBox = 1052;
  static constexpr int kSelectAllBox = 1051;
  static constexpr int kRightBoxCount = 6;

  explicit SetUserLimit(CWnd* parent = nullptr);
  ~SetUserLimit() override;

  static const CRuntimeClass classSetUserLimit;
  const CRuntimeClass* GetRuntimeClass() const override { return &classSetUserLimit; }

  void SetMainWnd(UserLimitOwner* owner) { m_pMainWnd = owner; }
  // Keeps the person's rights, account and id, and ticks the boxes.
  void SetUserInfo(const CString& rights, const CString& account, LONGLONG id);
  void GetUserInfo(CString& rights, CString& account, LONGLONG& id) const;
  // Ticks the six boxes from the stored rights text and records them as
  // the initial ticks; the select-all box is left as it is.
  void LoadTicks();

  // Hides the dialog (it is never destroyed before the main window ends).
  void CloseWnd() override;
  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

  // For the tests and the owner: the box's tick and the initial ticks.
  bool IsTicked(int box) const;
  const std::vector<bool>& GetInitialTicks() const { return m_InitialTicks; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;

 private:
  void OnConfirm();
  void OnSelectAll();
  CCheckButton* Box(int index);

  ZqBtimapBtn m_OkBtn;      // 1 "确定"
  ZqBtimapBtn m_CancelBtn;  // 2 "取消"
  CString m_strAccount;
  LONGLONG m_nPersonId = 0;
  CString m_strRights;
  std::vector<bool> m_InitialTicks;
  UserLimitOwner* m_pMainWnd = nullptr;
  CCheckButton m_Boxes[kRightBoxCount];  // in tick-index order
  CCheckButton m_SelectAllBox;           // 1051
};
