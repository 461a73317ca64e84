/*
 * Runs the program from start to exit and keeps one running copy per user. InitInstance takes the
 * lock through CSingleInstance, sets up settings, map library, engine and login in numbered steps,
 * and runs the main window inside itself; ExitInstance then releases what was set up. A later
 * start can send its command line over a local socket to the copy that holds the lock, which opens
 * it in its window or keeps it until there is one. While the window is up, CAppKeyRouter passes
 * keys to the application object, and CheckFile fetches passwords through the same window. Calls
 * that block or leave the process go through CAppCalls, so they can be replaced.
 */
#include "LunoqPlayer/app/RavelleApp.h"

#include <QApplication>
#include <QDataStream>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LunoqPlayer/services/GMap.h"
#include "LunoqPlayer/app/MainPages.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/app/RavelleDlg.h"
#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/files/DlgFileRelation.h"
#include "helper/LogFile.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"
#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/MRUComboBox.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "workpool/workpool.h"
#include "playcore/EngineApi.h"

namespace {

// Holds the first application object constructed and is null again once that object is destroyed;
// a second object never replaces it.
CRavelleApp* g_app = nullptr;

}  // namespace

// Binds the calls to the real thread pool, dialogs and process start. It sets neither onLogLine
// nor askPassword, which is why their users test them before calling.
CAppCalls CAppCalls::Real() {
  CAppCalls calls;
  calls.poolInitialize = [] { return static_cast<int>(THRDPOOL_Initialize()); };
  calls.startTaskPool = [](int lo, int hi) { return THRDPOOL_StartTaskPool(lo, hi); };
  // A null pool counts as stopped and gives 0, so InitInstance can pass on whatever startTaskPool
  // returned.
  calls.stopTaskPool = [](CTaskPoolMgr* pool) { return pool ? static_cast<int>(THRDPOOL_StopTaskPool(pool)) : 0; };
  calls.poolUnInitialize = [] { return static_cast<int>(THRDPOOL_UnInitialize()); };
  calls.runLogin = [] {
    CDlgLogin login;
    return login.exec() == QDialog::Accepted;
  };
  // The dialog lives on this lambda's stack. It is registered before DoModal, so keys, prompts and
  // handed-over command lines can reach it, and unregistered before it is destroyed, so none of
  // them meets a dangling pointer.
  calls.runMainWindow = [](CRavelleApp& app) {
    CRavelleDlg dialog(std::make_unique<CMainPages>());
    app.SetMainWnd(&dialog);
    dialog.DoModal();
    app.SetMainWnd(nullptr);
  };
  calls.askAssociations = [] {
    CDlgRelation question;
    question.DoModal();
  };
  // The quotes keep a path with spaces in one piece: /opt/my player/run is passed as "/opt/my
  // player/run".
  calls.startProgram = [](const std::string& executable) { return StartProgram("\"" + executable + "\""); };
  return calls;
}

// ---- one instance -------------------------------------------------------------------------

namespace {

// A later start's command line is one UTF-8 line of at most this many bytes.
constexpr qint64 kMaxHandOverBytes = 64 * 1024;

}  // namespace

// Returns the folder for the lock and the socket without a trailing slash, or an empty string with
// the reason in why, which may be null. The folder must be an absolute path to a real directory
// that belongs to this user and is closed to everybody else.
QString CSingleInstance::PrivateRuntimeFolder(QString* why) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  auto refuse = [why](const QString& text) {
    if (why) *why = text;
    return QString();
  };
  if (!dir || dir[0] != '/') return refuse(QStringLiteral("XDG_RUNTIME_DIR names no folder"));
  const QString folder = QString::fromLocal8Bit(dir);
  struct stat st {};
  if (lstat(dir, &st) != 0)
    return refuse(QStringLiteral("the runtime folder %1 cannot be read (%2)").arg(folder, strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return refuse(QStringLiteral("the runtime folder %1 is no folder").arg(folder));
  if (st.st_uid != getuid())
    return refuse(QStringLiteral("the runtime folder %1 belongs to user %2, not to user %3")
                      .arg(folder)
                      .arg(st.st_uid)
                      .arg(getuid()));
  // No permission bit for group or others may be set: 0700 & 077 is 0 and passes, while 0750 & 077
  // is 050 and is refused.
  if ((st.st_mode & 077) != 0)
    return refuse(QStringLiteral("the runtime folder %1 is open to other users (mode %2)")
                      .arg(folder)
                      .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0')));
  return folder.endsWith('/') ? folder.chopped(1) : folder;
}

// Asks the kernel who is at the other end of a Unix socket, so the answer does not depend on
// anything the peer sends. It gives -1 on failure, which the callers' comparison with their own
// user id turns into a refusal.
long CSingleInstance::PeerUid(int socketFd) {
  struct ucred peer {};
  socklen_t size = sizeof(peer);
  if (socketFd < 0 || getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer))
    return -1;
  return static_cast<long>(peer.uid);
}

// If no private folder is found, both paths stay empty and m_error holds the reason. Acquire and
// HandOver test for that before they touch the file system. With the folder /run/user/1000 and the
// name x, the lock is /run/user/1000/lunoq-x.lock.
CSingleInstance::CSingleInstance(const QString& name) : m_name(name) {
  const QString folder = PrivateRuntimeFolder(&m_error);
  if (folder.isEmpty()) return;
  m_lockPath = folder + "/lunoq-" + name + ".lock";
  m_socketPath = folder + "/lunoq-" + name + ".sock";
}

CSingleInstance::~CSingleInstance() {
  // The server goes before the lock. In the other order a new start could take the lock and create
  // its own socket at the same path, which closing this server would then remove.
  delete m_pServer;
  if (m_lockFd >= 0) close(m_lockFd);
}

void CSingleInstance::Fail(const QString& why) {
  m_error = why;
  GetLogFile()->WriteLog(kLogError, "CSingleInstance: %s", why.toLocal8Bit().constData());
}

// Tries once, without waiting, to become the first instance. Only kFirst leaves the lock
// descriptor open and the server listening; on every other result the descriptor is closed again.
// The lock file itself stays on disk, because the lock on it counts and not its existence.
CSingleInstance::State CSingleInstance::Acquire() {
  if (m_lockPath.isEmpty()) {
    Fail(m_error);
    return kUnavailable;
  }
  const QByteArray lockPath = m_lockPath.toLocal8Bit();
  // O_CLOEXEC matters because a flock lives as long as any copy of its descriptor: a child program
  // that inherited it would keep the lock after this one ends. O_NOFOLLOW makes the open fail if
  // the name is a symbolic link.
  m_lockFd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_lockFd < 0) {
    Fail(QStringLiteral("the lock %1 cannot be made (%2)").arg(m_lockPath, strerror(errno)));
    return kUnavailable;
  }
  struct stat st {};
  if (fstat(m_lockFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    Fail(QStringLiteral("the lock %1 is no file of this user").arg(m_lockPath));
    close(m_lockFd);
    m_lockFd = -1;
    return kUnavailable;
  }
  if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so the reason is saved first.
    const int error = errno;
    close(m_lockFd);
    m_lockFd = -1;
    // Another holder is a normal result and not an error, so nothing is logged and m_error stays
    // as it is.
    if (error == EWOULDBLOCK) return kOtherRuns;
    Fail(QStringLiteral("the lock %1 cannot be taken (%2)").arg(m_lockPath, strerror(error)));
    return kUnavailable;
  }
  // The first instance listens for the command lines of later starts. A
  // socket left by a program of this user that died is taken over (the lock
  // says nobody uses it).
  m_pServer = new QLocalServer();
  // The access option has to be set before listen, which creates the socket with it.
  m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(m_socketPath);
  if (!m_pServer->listen(m_socketPath)) {
    // Holding the lock without listening would swallow every later start.
    Fail(QStringLiteral("the program cannot listen at %1 (%2)").arg(m_socketPath, m_pServer->errorString()));
    delete m_pServer;
    m_pServer = nullptr;
    close(m_lockFd);
    m_lockFd = -1;
    return kUnavailable;
  }
  // The connection ends with m_pServer, which the destructor deletes, so the captured this is not
  // used after the object is gone.
  QObject::connect(m_pServer, &QLocalServer::newConnection, [this] { OnConnection(); });
  return kFirst;
}

// Takes every waiting connection, checks its user before reading anything, and then waits for one
// line from it. The socket frees itself on disconnect, so no list of open connections is kept.
void CSingleInstance::OnConnection() {
  while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const long uid = PeerUid(static_cast<int>(socket->socketDescriptor()));
    if (uid != static_cast<long>(getuid())) {
      GetLogFile()->WriteLog(kLogError, "CSingleInstance: a connection of user %ld refused", uid);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      // One UTF-8 line: the later start's command line.
      if (!socket->canReadLine()) {
        // readyRead may come with only part of the line, so the handler normally waits for more. A
        // peer that has sent more than 65536 bytes without a line end is cut off, which bounds the
        // memory it can use.
        if (socket->bytesAvailable() > kMaxHandOverBytes) socket->abort();
        return;
      }
      const QString line = QString::fromUtf8(socket->readLine(kMaxHandOverBytes)).trimmed();
      // The receiver runs directly inside this handler, and the connection is closed only when it
      // returns. One connection carries one command line.
      if (m_receiver) m_receiver(line.toStdString());
      socket->disconnectFromServer();
    });
  }
}

// Sends this start's command line to the instance that holds the lock. True means that the bytes
// were written to the socket, not that the files were opened. The timeout applies to connecting
// and to writing separately, so the call can take about twice timeoutMs.
bool CSingleInstance::HandOver(const std::string& commandLine, int timeoutMs) {
  if (m_socketPath.isEmpty()) {
    Fail(m_error);
    return false;
  }
  QLocalSocket socket;
  socket.connectToServer(m_socketPath);
  if (!socket.waitForConnected(timeoutMs)) {
    Fail(QStringLiteral("the running program does not answer at %1 (%2)").arg(m_socketPath, socket.errorString()));
    return false;
  }
  // The paths go only to a program of this user.
  const long uid = PeerUid(static_cast<int>(socket.socketDescriptor()));
  if (uid != static_cast<long>(getuid())) {
    Fail(QStringLiteral("the program listening at %1 runs as user %2").arg(m_socketPath).arg(uid));
    socket.abort();
    return false;
  }
  QByteArray line = QByteArray::fromStdString(commandLine);
  // The receiver reads up to the first line end, so line ends inside the text become spaces and
  // only the closing one remains.
  line.replace('\n', ' ');
  socket.write(line + "\n");
  const bool written = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  if (!written) Fail(QStringLiteral("the command line could not be handed to the running program"));
  return written;
}

// ---- the application object ---------------------------------------------------------------

CRavelleApp::CRavelleApp(CAppCalls calls) : m_calls(std::move(calls)) {
  GetLogFile()->SetModuleName(kLoggerName);
  DeleteObsoletePlugin();
  if (!g_app) g_app = this;
}

CRavelleApp::~CRavelleApp() {
  if (g_app == this) g_app = nullptr;
}

CRavelleApp* CRavelleApp::Instance() { return g_app; }

// A missing file is the normal case and is passed over silently. If the file cannot be deleted,
// that is logged and the start goes on.
void CRavelleApp::DeleteObsoletePlugin() {
  const std::string path = lunoq::ProgramDir() + kObsoletePlugin;
  if (access(path.c_str(), F_OK) == 0 && unlink(path.c_str()) != 0)
    GetLogFile()->WriteLog(kLogError, "CRavelleApp::DeleteObsoletePlugin: cannot delete %s", path.c_str());
}

void CRavelleApp::Step(int n) {
  GetLogFile()->WriteLog(kLogInfo, "CRavelleApp::InitInstance Step%d", n);
  if (m_calls.onLogLine) m_calls.onLogLine("CRavelleApp::InitInstance Step" + std::to_string(n));
}

// Returns false on every path, because the main window has already been run and closed in here;
// the value does not tell success from failure. The two early returns come before the thread pool
// is started, so they have nothing to undo but the instance object.
bool CRavelleApp::InitInstance(const std::string& commandLine) {
  GetLogFile()->WriteLog(kLogError, "CRavelleApp::InitInstance");
  Step(1);  // rich edits and control containers are Qt's own
  Step(2);
  DeleteObsoletePlugin();

  Step(3);
  // The single-instance switch is read from the settings file before the
  // settings are set up (that is step 5): the check comes first.
  CSetting* settings = CSetting::GetInstance();
  const bool onlyOne =
      lunoq::profile::GetInt("CONFIG", "IsRunOnlyOnePlayer", 0, settings->GetConfigDir() + "Player.ini") != 0;
  // A name set beforehand is kept. Otherwise the user id is appended, so user 1000 gets
  // kInstanceName followed by -1000.
  if (m_strInstanceName.empty()) m_strInstanceName = std::string(kInstanceName) + "-" + std::to_string(getuid());
  m_pInstance = std::make_unique<CSingleInstance>(QString::fromStdString(m_strInstanceName));
  switch (m_pInstance->Acquire()) {
    case CSingleInstance::kFirst:
      // A later start's command line is opened here, as if it were this one's.
      m_pInstance->SetReceiver([this](const std::string& line) {
        GetLogFile()->WriteLog(kLogError, "CRavelleApp: command line handed over: %s", line.c_str());
        if (m_calls.onLogLine) m_calls.onLogLine("CRavelleApp: command line handed over");
        if (m_pMainWnd) {
          m_pMainWnd->OpenCommandLine(line);
        } else {
          // Still starting (the login, the association question): the main
          // window opens it when it comes up.
          m_strHandedOver = line;
        }
      });
      break;
    // The lock is tried even when the switch is off. This start then runs beside the other one
    // without lock or server, so later command lines go to the instance that holds the lock.
    case CSingleInstance::kOtherRuns:
      if (onlyOne) {
        // The running program takes this start's command line and opens it.
        if (!m_pInstance->HandOver(commandLine)) {
          GetLogFile()->WriteLog(kLogError,
                                 "CRavelleApp::InitInstance: the running program did not take the command line");
          DoMessageBox(nullptr,
                       QStringLiteral("Lunoq Player is already running, but it did not take the files to open: %1.")
                           .arg(m_pInstance->Error()),
                       MB_OK | MB_ICONERROR);
        }
        m_pInstance.reset();
        return false;
      }
      m_pInstance.reset();
      break;
    case CSingleInstance::kUnavailable: {
      const QString why = m_pInstance->Error();
      m_pInstance.reset();
      if (onlyOne) {
        GetLogFile()->WriteLog(kLogError, "CRavelleApp::InitInstance: one instance cannot be kept (%s): not started",
                               why.toLocal8Bit().constData());
        DoMessageBox(nullptr,
                     QStringLiteral("Lunoq Player is set to run only once per user (IsRunOnlyOnePlayer), but it "
                                    "cannot make sure of that: %1. The program does not start.")
                         .arg(why),
                     MB_OK | MB_ICONERROR);
        return false;
      }
      GetLogFile()->WriteLog(kLogError, "CRavelleApp::InitInstance: runs without the one-instance lock (%s)",
                             why.toLocal8Bit().constData());
      break;
    }
  }
  m_calls.poolInitialize();
  m_pTaskPool = m_calls.startTaskPool(kMinTaskThreads, kMaxTaskThreads);

  Step(4);
  CustomDefSettings::GetInstance()->Load();

  Step(5);
  settings->Init(commandLine);

  Step(6);
  if (!GetMapLibrary().MAP_Initialize) LoadGeomapLibrary();
  InitializeMapLibrary();
  // The GPS texts correct positions through the map library from now on.
  RegisterMapCorrection();
  const std::string skin = kMapSkin;
  InitMapSkin(skin.c_str());
  SetMapBrowserType(settings->GetBrowserType());

  Step(7);  // the command line was parsed by the settings at step 5
  Step(8);
  if (qApp) qApp->setApplicationDisplayName(LangText(10005));

  Step(9);
  int language = settings->GetLanguage();

  Step(10);
  PlayEngine().AVPLAY_InitializeEx(settings->IsUseSDL() ? 1 : 0);
  CustomDefSettings* custom = CustomDefSettings::GetInstance();
  // A fixed language overrides the user's choice. The local variable is changed as well, because
  // the map language below is chosen from it.
  if (custom->m_bShowOnlyOneLanguage) {
    language = custom->m_nLanguage;
    CLanguage::GetInstance()->SetLanguageFile(settings->GetLanguageFilePath(language));
    settings->SetLanguage(language);
  }
  if (const wchar_t* mapLanguage = MapLanguageName(language)) SetMapLanguage(mapLanguage);

  Step(11);
  bool go = true;
  // A refused login skips the window but still reaches the pool shutdown below. Without
  // authentication no dialog appears and a user is set from the recent list.
  if (CUserMgr* users = CUserMgr::GetInstance(); users && users->IsAuthenticationEnabled()) {
    go = m_calls.runLogin();
  } else {
    RestoreLastUser();
  }

  if (go) {
    Step(12);
    // Taken here so that a file handed over during the login counts in the test below and
    // suppresses the association question. The second call, at step 13, catches a line that came
    // in during that question.
    TakeHandedOverCommandLine();
    if (settings->m_strCmdLineFile.empty() && settings->m_strCmdLineFolder.empty())
      settings->CheckAssociations(m_calls.askAssociations);
    if (CShowLoading* loading = CShowLoading::Instance()) loading->Show();

    Step(13);
    TakeHandedOverCommandLine();
    m_calls.runMainWindow(*this);
    if (CShowLoading* loading = CShowLoading::Instance()) loading->Hide();
  }

  // runMainWindow returns only when the window has closed. The task pool is stopped after that and
  // before the pool library that it belongs to is shut down.
  m_calls.stopTaskPool(m_pTaskPool);
  m_pTaskPool = nullptr;
  m_calls.poolUnInitialize();
  Step(14);
  return false;
}

// A handed-over line replaces this start's own files and folder instead of adding to them.
// Clearing it afterwards keeps the second call from parsing it again.
void CRavelleApp::TakeHandedOverCommandLine() {
  if (m_strHandedOver.empty()) return;
  CSetting* settings = CSetting::GetInstance();
  settings->m_strCmdLineFile.clear();
  settings->m_strCmdLineFolder.clear();
  settings->ParseCommandLine(m_strHandedOver);
  m_strHandedOver.clear();
}

// Sets a current user when authentication is off. Without a user manager it returns early and
// writes no log entry.
void CRavelleApp::RestoreLastUser() {
  // The recent-user list of the login dialog: its first entry is the last user.
  CMRUComboBox recent;
  recent.SetProfilePath(CSetting::GetInstance()->GetConfigDir() + "Profile.ini");
  recent.SetMRURegKey("Player-User");
  recent.SetMRUValueFormat("#%d");
  recent.SetMaxMRUSize(10);
  recent.LoadMRU();
  CUserMgr* users = CUserMgr::GetInstance();
  if (!users) return;
  std::string name = recent.Entries().empty() ? std::string() : recent.Entries().front();
  // Keeps the part after the last backslash: DESK\eve becomes eve. An entry that ends in a
  // backslash becomes empty and falls through to the administrator below.
  if (const size_t slash = name.find_last_of('\\'); slash != std::string::npos) name = name.substr(slash + 1);
  // Nobody has logged in on this computer yet (or the entry has no name):
  // the program runs as the built-in administrator, so the operation log
  // never holds rows without a user.
  if (name.empty()) users->GetBuiltinAdminName(name);
  users->SetCurrentUser(name);
  // Nobody logged in: the log says so, and administrator actions ask for the
  // administrator's password themselves.
  WriteOperationLog(1, GetComputerInfoText() + " (not logged in)");
}

int CRavelleApp::ExitInstance() {
  CSetting* settings = CSetting::GetInstance();
  if (settings && settings->m_bRestart) m_calls.startProgram(lunoq::ExecutablePath());
  PlayEngine().AVPLAY_UnInitialize();
  UninitializeMapLibrary();
  CLanguage::ReleaseInstance();
  WriteOperationLog(2);
  CSqliteDB::ReleaseInstance();
  CustomDefSettings::ReleaseInstance();
  GetLogFile()->WriteLog(kLogError, "CRavelleApp::ExitInstance");
  if (m_calls.onLogLine) m_calls.onLogLine("CRavelleApp::ExitInstance");
  // The lock goes last, so another start cannot become the first instance while the engine, the
  // map library and the database are still being released.
  m_pInstance.reset();
  return 0;
}

// Qt hands an unaccepted key from child to parent widget. Testing only top-level windows means
// that a key is handled once, at the end of that way, and that a child which accepts it, such as a
// text field, keeps it.
bool CAppKeyRouter::eventFilter(QObject* watched, QEvent* e) {
  // A pop-up (a menu, a combo box's list) keeps its keys: its arrows choose
  // its entries and never change the play rate.
  if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->isWindow() && static_cast<QWidget*>(watched)->windowType() != Qt::Popup) {
    auto* key = static_cast<QKeyEvent*>(e);
    // Repeats from a held key are left out, so holding an arrow does not jump or change the rate
    // over and over.
    if (!key->isAutoRepeat() &&
        m_app.PreTranslateKey(key->key(), e->type() == QEvent::KeyPress, (key->modifiers() & Qt::KeypadModifier) != 0))
      return true;
  }
  return QObject::eventFilter(watched, e);
}

// Returns true if the key is used up and must go no further. Esc and F1 act on the press; the play
// keys act on the release, and only while the video page is shown and its grid is playing. Digits
// work like the arrows on both key blocks, since keypad is ignored.
bool CRavelleApp::PreTranslateKey(int qtKey, bool keyDown, bool keypad) {
  (void)keypad;
  if (keyDown) {
    if (qtKey == Qt::Key_Escape) {
      if (m_pMainWnd) m_pMainWnd->OnEsc();
      return true;  // Esc never cancels a dialog of the main window
    }
    return qtKey == Qt::Key_F1;
  }
  if (!m_pMainWnd || m_pMainWnd->CurrentPage() != CRavelleDlg::kPageVideo || !m_pMainWnd->Grid().IsPlaying())
    return false;
  IVideoGridLink& grid = m_pMainWnd->Grid();
  switch (qtKey) {
    case Qt::Key_Space:
      m_pMainWnd->PostGridCommand(1115);
      return true;
    case Qt::Key_Left:
    case Qt::Key_4:
      grid.JumpBackward();
      // The arrow and digit cases end in the false at the bottom, so the window still gets these
      // keys; only Space is used up.
      break;
    case Qt::Key_Right:
    case Qt::Key_6:
      m_pMainWnd->PostGridCommand(1129);
      break;
    case Qt::Key_Up:
    case Qt::Key_8:
      m_pMainWnd->PostGridCommand(1144);
      break;
    case Qt::Key_Down:
    case Qt::Key_2:
      m_pMainWnd->PostGridCommand(1145);
      break;
    default:
      break;
  }
  return false;
}

// The loading overlay is switched off around the modal box and on again afterwards, if there is a
// loading object at all. The result is the button code from the box.
int CRavelleApp::DoMessageBox(QWidget* parent, const QString& text, unsigned type) {
  CShowLoading* loading = CShowLoading::Instance();
  if (loading) loading->ShowOverlay(0);
  const int result = lunoq::ui::ShowMessageBox(parent, text, QString(), type);
  if (loading) loading->ShowOverlay(1);
  return result;
}

// Gets a password from the main window, or from the askPassword call while there is no window. If
// the window's prompt is refused, password stays unchanged.
bool CRavelleApp::AskPassword(const std::string& file, std::string& password) {
  if (!m_pMainWnd) return m_calls.askPassword ? m_calls.askPassword(file, password) : false;
  std::string answer;
  // The message carries the address of the local answer, so it has to be sent and not posted: the
  // window must have filled it in before this function returns.
  const intptr_t r = SendMessage(m_pMainWnd->Handle(), WM_ASK_PASSWORD, reinterpret_cast<uintptr_t>(file.c_str()),
                                 reinterpret_cast<intptr_t>(&answer));
  if (r == 0) return false;
  password = answer;
  return true;
}

// Checks a file and asks for passwords until the engine's result is something other than 2 or the
// user gives up. The entered password is not passed to the engine directly; each round copies the
// settings' list anew, so an answer counts only once it is in that list.
int CRavelleApp::CheckFile(const char* path, char* pluginName, AVFILETerminalInfo_S* terminal,
                           AVFILEIOName_S* ioNames) {
  std::string entered;
  for (;;) {
    // The check runs on a copy of the remembered passwords, taken under the
    // lock; the prompt is asked without it (the UI thread may be the one
    // that checks, and a worker's prompt needs the UI thread).
    std::vector<AVFILEPassword_S> passwords;
    {
      CAutoLock lock(&m_lock);
      CSetting* settings = CSetting::GetInstance();
      const int count = settings->GetAuthPasswordCount();
      const ST_AuthPasswordEntry* list = settings->GetAuthPasswords();
      passwords.resize(static_cast<size_t>(count > 0 ? count : 0));
      // Copies raw bytes from one struct type to another, so ST_AuthPasswordEntry and
      // AVFILEPassword_S must keep the same size and layout.
      if (count > 0) memcpy(passwords.data(), list, sizeof(AVFILEPassword_S) * static_cast<size_t>(count));
    }
    const int result = PlayEngine().AVPLAY_CheckFile(path, passwords.data(), static_cast<int>(passwords.size()), 1,
                                                     pluginName, terminal, ioNames);
    if (result != 2) return result;
    // A 2 after an answer means that the password did not fit. It is taken out of the remembered
    // list, so it is not tried on later files, and m_nWrongPassword is set before the next prompt.
    if (!entered.empty()) {
      CAutoLock lock(&m_lock);
      CSetting::GetInstance()->RemoveAuthPassword(entered);
      entered.clear();
      m_nWrongPassword = 1;
    }
    // Both a refused prompt and an empty answer end the loop with 2, so the caller sees the file
    // as still locked.
    if (!AskPassword(path, entered) || entered.empty()) return 2;
  }
}
