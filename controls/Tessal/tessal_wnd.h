// CTessalWnd: the change-group dialog, in which the user picks the group a
// friend (or a business partner) is to move to.
//
// The caller constructs it, hands it its group rows (SetAllGroupInfo), runs
// it modally and reads GetNewKey: kNoKey when nothing was chosen, otherwise
// the address of the chosen row, one of the caller's own rows, which must
// live until the key has been read. The key is an unsigned integer of
// pointer width; kNoKey has all its bits set.
//
// The dialog is laid out from its template (resource 27000) when its window
// is made; its button bitmaps are the resources 1076 to 1079.
#pragma once

#include <vector>

#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Pemberra/user_list.h"

class CTessalWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 27000;
  static constexpr int kLabelId = 7001;
  static constexpr int kGroupListId = 7000;
  static constexpr int kOkId = 1076;
  static constexpr int kCancelId = 1096;
  static constexpr UINT kOkBitmap = 1076;
  static constexpr UINT kOkHoverBitmap = 1077;
  static constexpr UINT kCancelBitmap = 1078;
  static constexpr UINT kCancelHoverBitmap = 1079;
  static constexpr ULONG_PTR kNoKey = ~static_cast<ULONG_PTR>(0);

  explicit CTessalWnd(CWnd* parent = nullptr);
  ~CTessalWnd() override;

  static const CRuntimeClass classCTessalWnd;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCTessalWnd; }

  // Replaces the groups by the given rows sorted by their sort key; an empty
  // list changes nothing. The rows stay the caller's.
  void SetAllGroupInfo(const std::vector<define_by_wmk::ItemInfo*>& groups);
  ULONG_PTR GetNewKey() const { return m_nNewKey; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

  void InitGroupList();
  void LoadScrollForCtrl();

  // What tests and the caller may look at.
  UserList& GetGroupList() { return m_GroupList; }
  ZqBtimapBtn& GetOkButton() { return m_OkBtn; }
  ZqBtimapBtn& GetCancelButton() { return m_CancelBtn; }
  CWnd* GetScrollFrame() const { return m_pScrollFrame; }
  const std::vector<define_by_wmk::ItemInfo*>& GetGroups() const { return m_Groups; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  void InitBtn();
  void CreateTemplateControls();
  static bool CompareForSort(const define_by_wmk::ItemInfo* a, const define_by_wmk::ItemInfo* b);
  void OnBnClickedOkBtn();
  void OnBnClickedCancelBtn();

  UserList m_GroupList;
  ZqBtimapBtn m_OkBtn;
  ZqBtimapBtn m_CancelBtn;
  CWnd* m_pScrollFrame = nullptr;
  std::vector<define_by_wmk::ItemInfo*> m_Groups;
  ULONG_PTR m_nNewKey = kNoKey;
};
