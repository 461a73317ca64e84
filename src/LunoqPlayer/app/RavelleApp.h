// The main program's application object: the start-up sequence, the one
// instance of the program per user, the key routing before any window, the
// message boxes of the program, the file check with the password retry, and
// the tear-down in reverse order.
//
// Every outside call of the start-up (thread pool, engine, map library,
// login, main window, restart) goes through CAppCalls, so a test runs the
// whole sequence over fakes with a call log.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "helper/Lock.h"
#include "playcore/playcore.h"

class CRavelleDlg;
class CTaskPoolMgr;
class QLocalServer;
class QWidget;

// The outside calls of start-up and tear-down; each defaults to the real one.
// The engine's are made through its table (playcore/EngineApi.h).
struct CAppCalls {
  std::function<int()> poolInitialize;
  std::function<CTaskPoolMgr*(int minThreads, int maxThreads)> startTaskPool;
  std::function<int(CTaskPoolMgr*)> stopTaskPool;
  std::function<int()> poolUnInitialize;
  // The login dialog, run modally: true for OK.
  std::function<bool()> runLogin;
  // Makes the main window, runs it modally and destroys it.
  std::function<void(class CRavelleApp&)> runMainWindow;
  // The start-up association question (CDlgRelation), run modally when a
  // recording extension is not associated; empty: not asked.
  std::function<void()> askAssociations;
  // Starts the program again (the restart flag).
  std::function<bool(const std::string& executable)> startProgram;
  // The password prompt of CheckFile when no main window takes it (tests);
  // empty: only the main window asks.
  std::function<bool(const std::string& file, std::string& password)> askPassword;

  // Told each start-up step's log line as it is written (tests watch the
  // order of steps and calls); may be empty.
  std::function<void(const std::string& line)> onLogLine;

  static CAppCalls Real();
};

// One running program per user: a lock file and a local server socket in
// the user's runtime folder ($XDG_RUNTIME_DIR), which must be a folder of
// this user that nobody else may enter (mode 0700). There is no other place:
// without such a folder there is no single instance. Both ends of a
// hand-over check that the other side runs as the same user.
class CSingleInstance {
 public:
  enum State {
    kFirst,        // this process holds the lock and listens for later starts
    kOtherRuns,    // another process of this user holds the lock
    kUnavailable,  // no private runtime folder, or the lock or server could not be made (see Error)
  };

  // name: the lock's and the server's name (the program's instance id).
  explicit CSingleInstance(const QString& name);
  ~CSingleInstance();
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  State Acquire();
  // A later start hands its command line to the first; true when a server of
  // this user took it.
  bool HandOver(const std::string& commandLine, int timeoutMs = 2000);
  // Called on the UI thread with each command line a later start handed over.
  void SetReceiver(std::function<void(const std::string&)> receiver) { m_receiver = std::move(receiver); }
  // Empty while no private runtime folder was found.
  QString LockPath() const { return m_lockPath; }
  QString SocketPath() const { return m_socketPath; }
  // Why the last Acquire or HandOver failed (plain English, for the log and the user).
  QString Error() const { return m_error; }

  // The runtime folder when it is a folder (not a link) owned by this user
  // with no access for anyone else; else empty, with the reason in *why.
  static QString PrivateRuntimeFolder(QString* why);
  // The user id of a connected local socket's peer; -1 when unknown.
  static long PeerUid(int socketFd);

 private:
  void Fail(const QString& why);
  void OnConnection();

  QString m_name;
  QString m_lockPath;
  QString m_socketPath;
  QString m_error;
  int m_lockFd = -1;
  QLocalServer* m_pServer = nullptr;
  std::function<void(const std::string&)> m_receiver;
};

class CRavelleApp {
 public:
  static constexpr int kMinTaskThreads = 4;
  static constexpr int kMaxTaskThreads = 32;
  static constexpr const char* kInstanceName = "DB3CE4E1-2081-FA39-6EA3-11CD38890870";
  static constexpr const char* kLoggerName = "PentarPlayer";
  static constexpr const char* kMapSkin = "WinXP.Royale.cjstyles";
  static constexpr const char* kObsoletePlugin = "recplug_asfavi.so";

  explicit CRavelleApp(CAppCalls calls = CAppCalls::Real());
  ~CRavelleApp();
  CRavelleApp(const CRavelleApp&) = delete;
  CRavelleApp& operator=(const CRavelleApp&) = delete;

  // The application object of the process (null before and after).
  static CRavelleApp* Instance();

  // The start-up sequence; false always (the program's loop is that of the
  // modal main window). commandLine: the arguments as one text.
  bool InitInstance(const std::string& commandLine);
  int ExitInstance();
  // Keys routed before any window sees them: true when swallowed.
  bool PreTranslateKey(int qtKey, bool keyDown, bool keypad);
  // Every message box of the program: only exactly MB_YESNOCANCEL keeps the
  // plain box; every other type is the tip window.
  int DoMessageBox(QWidget* parent, const QString& text, unsigned type);

  // The plug-in check of one file with the remembered passwords and the
  // password prompt: 0 accepted, 1 no plug-in takes it, 2 the user gave up.
  int CheckFile(const char* path, char* pluginName, AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioNames);
  // Asks the main window for a password (any thread; none without a main window).
  bool AskPassword(const std::string& file, std::string& password);

  // The one-instance lock's name (tests give their own).
  void SetInstanceName(const std::string& name) { m_strInstanceName = name; }
  void SetMainWnd(CRavelleDlg* window) { m_pMainWnd = window; }
  CRavelleDlg* GetMainWnd() const { return m_pMainWnd; }
  int GetWrongPasswordFlag() const { return m_nWrongPassword; }
  void ClearWrongPasswordFlag() { m_nWrongPassword = 0; }
  CTaskPoolMgr* TaskPool() const { return m_pTaskPool; }
  CSingleInstance* SingleInstance() const { return m_pInstance.get(); }
  // Deletes the plug-in file older versions left in the program folder.
  static void DeleteObsoletePlugin();

 private:
  void Step(int n);
  void RestoreLastUser();
  // A command line handed over before the main window was up becomes the
  // start-up's own (the last one handed over wins).
  void TakeHandedOverCommandLine();

  CAppCalls m_calls;
  CTaskPoolMgr* m_pTaskPool = nullptr;
  CMutexLock m_lock;  // serialises CheckFile: one password prompt at a time
  int m_nWrongPassword = 0;
  std::string m_strInstanceName;
  std::unique_ptr<CSingleInstance> m_pInstance;
  std::string m_strHandedOver;  // handed over while starting, not opened yet
  CRavelleDlg* m_pMainWnd = nullptr;
};

// Hands the keys of every window to CRavelleApp::PreTranslateKey before the
// window sees them (installed on the application).
class CAppKeyRouter : public QObject {
 public:
  explicit CAppKeyRouter(CRavelleApp& app) : m_app(app) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  CRavelleApp& m_app;
};
