/*
 * Runs the export of one group's GPS data to a text or CSV file on top of the shared group job
 * dialog. StartJob picks the audio index and calls StartExport, which opens the converter, takes
 * the time range, builds the target name and starts the engine. Progress returns as a posted
 * message through ExportCallBack and OnExportMsg. The group may be set before or after the
 * controls exist, and closing the dialog ends a running export.
 */
#include "LunoqPlayer/convert/DlgExportFile.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeWidget>

#include <ctime>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/convert/ConvertHost.h"
#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/convert/DialogConvertor.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "platform/Codepage.h"

using namespace lunoq::convert;
using lunoq::ui::MakeControl;

namespace {

// Matched to the fields of GroupJobControlIds by position, so the order must not change.
constexpr GroupJobControlIds kIds{1415,
                                  DlgExportFile::kList,
                                  1416,
                                  DlgExportFile::kGroupTime,
                                  1430,
                                  DlgExportFile::kBegin,
                                  DlgExportFile::kEnd,
                                  1421,
                                  DlgExportFile::kOutputFolder,
                                  DlgExportFile::kBrowse,
                                  DlgExportFile::kOpenFolder,
                                  1418,
                                  DlgExportFile::kProgress,
                                  DlgExportFile::kStart,
                                  1425,
                                  DlgExportFile::kTarget,
                                  DlgExportFile::kShowTarget};

}  // namespace

DlgExportFile::DlgExportFile(QWidget* parent) : CGroupJobDialog(kTemplateId, parent, kIds) {
  lunoq::ui::AddMessage(this, WM_EXPORT_MSG, &DlgExportFile::OnExportMsg);
}

DlgExportFile::~DlgExportFile() = default;

int DlgExportFile::OnCreateClient() {
  QHBoxLayout* range = nullptr;
  QGridLayout* grid = BuildGroupRows(&range, 0, 0);
  range->addWidget(MakeLabel(1428, 11089));
  m_pFormat = MakeControl<CSkinComboBox>(m_pBody, kFormat);
  m_pFormat->setMinimumWidth(150);
  range->addWidget(m_pFormat);
  // There is no row of format buttons here, so the output rows start at grid row 4.
  BuildOutputRows(grid, 4, {});
  resize(680, 440);
  return 0;
}

bool DlgExportFile::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  ConvertHost()->StopPlaying();
  setWindowTitle(LangText(11005));
  InitOutputRows();
  // The order of the entries matters: StartExport reads index 1 as the CSV table and any other
  // index as text.
  m_pFormat->addItem(QStringLiteral("TXT_GPS"));
  m_pFormat->addItem(QStringLiteral("EXCEL_GPS_SENSOR"));
  m_pFormat->setCurrentIndex(0);
  // Shows a group that was handed over before the list existed, when SetGroupInfo could only store
  // it.
  ShowGroup();
  return true;
}

void DlgExportFile::SetGroupInfo(const ST_GroupInfo& group) {
  SetGroup(group);
  // Without the list there is nothing to fill yet; OnInitDialog then shows the stored group.
  if (m_pList) ShowGroup();
}

void DlgExportFile::StartJob(const GatheredInputs& gathered) {
  // Picks the position of channel 0 among the inputs, or -1 if it was not gathered. Channels 1, 0,
  // 3 give 1; channels 1, 2 give -1.
  int nAudioFile = -1;
  for (int k = 0; k < gathered.count; ++k)
    if (gathered.channels[k] == 0) nAudioFile = k;
  StartExport(gathered.inputs, gathered.channels, nAudioFile, gathered.rows);
}

void DlgExportFile::StartExport(const ST_GroupInfo& inputs, const int* channels, int nAudioFile, const int* rows) {
  m_pProgress->setValue(0);
  m_nLastAudioFile = nAudioFile;
  const GroupConvertOpen open =
      OpenGroupConvert(m_convertor, GroupConvertKind::kExport, inputs, channels, nAudioFile, false);
  ShowPictureSizes(inputs, rows, open);
  if (!m_convertor.IsOpen()) {
    // An answer of 1 has its own message, 2 shows none here, and any other failure gets the
    // general one.
    if (open.opened == 1) AskLangText(this, 10668, MB_OK);
    else if (open.opened != 2) AskLangText(this, 11081, MB_OK);
    return;
  }
  const int endSecond = TakeRange(inputs, &DlgExportFile::ExportCallBack);
  // The table's name is the one the engine writes, so that a file of that
  // name is never replaced and the target shown is the file on disk.
  const int format = m_pFormat->currentIndex() == 1 ? 1 : 0;
  // A missing output folder gives an empty target. The check before the start then skips the
  // engine call and takes the same failure path as a start that was refused.
  m_strTargetFile = open.folder.empty() ? std::string()
                                        : MakeOutputPath(open.folder, GroupOutputName(m_stGroupInfo, m_strSrcFile),
                                                         format ? ".csv" : ".txt");
  // The type has to be set before the start and comes from the same value as the extension, so
  // content and file name match.
  m_convertor->SetExportConvertType(format);
  m_pTarget->setText(QString::fromStdString(m_strTargetFile));
  if (m_strTargetFile.empty() ||
      !m_convertor->StartExportConvert(m_nBeginSecond * 1000, endSecond * 1000, m_strTargetFile.c_str())) {
    GetLogFile()->WriteLog(kLogError, "DlgExportFile::StartExport: ID_STR_TIP_OPEN_FAILED");
    // The converter was opened above, so a failed start must end the run before the message is
    // shown.
    StopExport();
    AskLangText(this, 11081, MB_OK);
    return;
  }
  BeginRun();
}

// Only posts, so the calling thread does not wait; the dialog's thread does the work in
// OnExportMsg. The user value must be the dialog's window handle.
void DlgExportFile::ExportCallBack(int type, int value, void* user) {
  PostMessage(static_cast<HWND>(user), WM_EXPORT_MSG, static_cast<uintptr_t>(type), value);
}

intptr_t DlgExportFile::OnExportMsg(uintptr_t type, intptr_t value) { return OnJobMessage(type, value); }

void DlgExportFile::StopExport() { EndRun(); }

// QDialog's accept() and reject() both pass through here, so this one place covers either way of
// closing. The converter is ended before the base class closes the dialog, while the window its
// callback posts to still exists.
void DlgExportFile::done(int result) {
  // The end of the modal run ends a running export.
  if (IsExporting()) m_convertor.End();
  CDlgPopupBase::done(result);
}
