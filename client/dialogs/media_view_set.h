// MediaViewSet: the small modeless dialog "语音视频权限设置" in which an
// administrator picks the organisation level from which on voice and video
// calls are allowed. The client has the dialog but opens it nowhere.
//
// The level list holds level records (the level number as text, and the
// level's name); the caller fills it (AddLevel) and sets the current level.
// OK hides the dialog and, when a level other than the current one is
// chosen, makes it current and hands it to the receiver. Cancel and the
// close button only hide it.
#pragma once

#include <memory>
#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "platform/ui/combo_box.h"

// Who takes a newly chosen level (the main window).
class MediaViewSetReceiver {
 public:
  virtual ~MediaViewSetReceiver() = default;
  virtual void OnMediaViewSetDone(const CString& level) = 0;
};

class MediaViewSet : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 181;
  static constexpr int kOkButton = 1000;
  static constexpr int kCancelButton = 1005;
  static constexpr int kLevelList = 1047;
  static constexpr int kLevelLabel = 1046;

  // One organisation level.
  struct LevelRecord {
    CString level;  // the level number as text
    CString name;
  };

  explicit MediaViewSet(CWnd* parent = nullptr);
  ~MediaViewSet() override;

  void SetReceiver(MediaViewSetReceiver* receiver) { m_pReceiver = receiver; }
  void AddLevel(const CString& level, const CString& name);
  void SetCurrentLevel(const CString& level) { m_strCurrentLevel = level; }
  const CString& GetCurrentLevel() const { return m_strCurrentLevel; }
  CComboBox& GetLevelList() { return m_LevelList; }

  // Hides the dialog instead of closing it.
  void CloseWnd() override;
  BOOL OnInitDialog() override;
  // The note under the caption.
  void DrawWnd(CDC& dc, const CRect& rect) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;

 private:
  void OnOkButton();

  ZqBtimapBtn m_OkBtn;      // 1000
  ZqBtimapBtn m_CancelBtn;  // 1005
  CComboBox m_LevelList;    // 1047, a drop-down list
  CFont m_Font;             // "宋体", 13 pixels
  std::vector<std::unique_ptr<LevelRecord>> m_Levels;
  CString m_strCurrentLevel;
  MediaViewSetReceiver* m_pReceiver = nullptr;
};
