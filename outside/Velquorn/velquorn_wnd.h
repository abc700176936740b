// VelquornWnd: the window in which the user looks for groups on the server
// to join. The caller gives it the main window (SetParentDlg), the user
// (SetUserInfo) and the store (SetLocalDb) and runs it modally.
//
// "查找" with a keyword asks the main window to search (SendMessage
// WM_GROUP_SEARCH, CString* keyword, and a result list the window does not
// read); the main window's group-search handler hands the answer back with
// SetSearchInfo (the answer's head and its group rows, each as the server
// lists a user's groups: group number, group kind, name, introduction,
// group id, ...) from whatever thread it runs on, and the window lists the
// groups, every row of the answer (the list scrolls). Choosing a row and
// "加入" ends the dialog with IDOK and the
// chosen row (GetChoice); "关闭" ends it with IDCANCEL.
//
// Look: a keyword edit and the "查找" button on top, a list of the groups
// (name, number, internal or external), "没有找到相关的群" after an empty
// answer.
#pragma once

#include <mutex>
#include <vector>

#include "protocol/reply_table.h"
#include "protocol/shared_records.h"
#include "outside/Corbelin/search_dlg_base.h"

class Dorvane;

class VelquornWnd : public SearchDlgBase {
 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 400;
  static constexpr int kRowHeight = 28;
  static constexpr UINT kKeywordEdit = 1501;
  static constexpr UINT kSearchButton = 1502;
  static constexpr UINT kResultList = 1503;
  // Posted to itself when an answer arrived (any thread).
  static constexpr UINT kAnswerMessage = WM_USER + 1;

  explicit VelquornWnd(CWnd* parent = nullptr);
  ~VelquornWnd() override;

  void SetParentDlg(CWnd* mainWnd);
  void SetUserInfo(const define_by_wmk::UserSelfInfo& self);
  void SetLocalDb(Dorvane* db) { m_pDb = db; }
  // The answer of a search; any thread.
  void SetSearchInfo(const CString& head, const std::vector<ReplyRow>& rows);

  // Runs a search for `keyword` as "查找" does.
  void Search(const CString& keyword) override;
  std::vector<ReplyRow> GetRows() const;
  int GetAnswerCount() const;
  // What a group row shows: its name, and the detail beside it.
  struct ShownRow {
    CString name;
    CString detail;
  };
  ShownRow GetShownRow(int row) const;
  // The chosen row (empty until "加入").
  const ReplyRow& GetChoice() const { return m_Choice; }
  CWnd* GetParentDlg() const { return m_pMainWnd; }
  const define_by_wmk::UserSelfInfo& GetUserInfo() const { return m_Self; }
  Dorvane* GetLocalDb() const { return m_pDb; }

  BOOL OnInitDialog() override;

 protected:
  int RowCount() const override { return static_cast<int>(m_ShownRows.size()); }
  void DrawRow(CDC& dc, int row, const CRect& place) override;
  const char* EmptyText() const override { return GetAnswerCount() > 0 ? "没有找到相关的群" : "输入群名称或群号查找"; }
  bool TakeChoice(int row) override;

 private:
  CWnd* m_pMainWnd = nullptr;
  define_by_wmk::UserSelfInfo m_Self;
  Dorvane* m_pDb = nullptr;
  mutable std::mutex m_lock;
  std::vector<ReplyRow> m_Rows;  // guarded by m_lock
  int m_nAnswers = 0;            // guarded by m_lock
  ReplyRow m_Choice;
  std::vector<ReplyRow> m_ShownRows;  // the copy of m_Rows the list shows (UI thread)
};
