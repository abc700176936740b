// QuenlowWnd: the company information dialog of a business partner. The
// caller gives it the user's store and the company's enterprise number
// (SetDbBossNum) and the company's stored records (SetCompInfo: the rows of
// SO_GetBusInfo, the detail columns of DWXXXXB followed by the base columns
// of DWJBXXB), then runs it modally.
//
// Look (a skinned ZqBaseDlg, kWidth x kHeight): the caption "公司信息"; a
// header band with the company's picture, its name and enterprise number;
// under it one line per field (label and value): short name, phone, fax,
// e-mail, web site, address, business mode, main products, legal
// representative, employees, introduction; a "关闭" button. Without a row
// it says "暂无该公司的信息".
//
// The stored default of an unset text column ("''") shows as empty.
#pragma once

#include <utility>
#include <vector>

#include "local_store/dorvane.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"

class QuenlowWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 400;
  static constexpr UINT kCloseId = 1201;

  explicit QuenlowWnd(CWnd* parent = nullptr);
  ~QuenlowWnd() override;

  void SetDbBossNum(Dorvane* db, const CString& bossNum);
  void SetCompInfo(const RecordSet& rows);

  // What the dialog shows: its title line and (label, value) per line.
  const CString& GetCompanyName() const { return m_strName; }
  const CString& GetBossNum() const { return m_strBossNum; }
  const std::vector<std::pair<CString, CString>>& GetLines() const { return m_Lines; }
  Dorvane* GetDb() const { return m_pDb; }

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 private:
  Dorvane* m_pDb = nullptr;
  CString m_strBossNum;
  CString m_strName;
  std::vector<std::pair<CString, CString>> m_Lines;
  ZqBtn m_CloseButton;
  CFont m_TitleFont;
};
