// The OpenGL device: a GLX context on the play window, three one-channel
// textures made once per picture size and filled from the decoder's planes
// where they lie (or from a YV12 surface in memory when the displayer has
// changed the picture), a YUV to RGB shader, and a buffer swap. The back
// buffer is addressed in picture pixels but holds no more pixels than the
// window shows: a picture as large as its pane or larger is shaded straight
// into the window's back buffer at the pane's size; only a pane larger than
// the picture gets a frame buffer object of the picture's size, scaled into
// the window at presentation.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "avrender/OsdText.h"
#include "avrender/SdlDisplayer.h"
#include "avrender/VideoDevice.h"
#include "avrender/XErrors.h"
#include "helper/LogFile.h"

namespace avrender {

namespace {

const char* kVertexShader =
    "#version 120\n"
    "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }\n";
// BT.601 studio range, the same coefficients as the library's converters.
const char* kFragmentShader =
    "#version 120\n"
    "uniform sampler2D texY; uniform sampler2D texU; uniform sampler2D texV;\n"
    "void main() {\n"
    "  vec2 t = gl_TexCoord[0].st;\n"
    "  float y = 1.16394 * (texture2D(texY, t).r - 0.0627451);\n"
    "  float u = texture2D(texU, t).r - 0.501961;\n"
    "  float v = texture2D(texV, t).r - 0.501961;\n"
    "  gl_FragColor = vec4(y + 1.59595 * v, y - 0.39099 * u - 0.81299 * v, y + 2.01794 * u, 1.0);\n"
    "}\n";

class GlDevice : public IVideoDevice {
 public:
  ~GlDevice() override {
    ReleaseDevice();
    ReleaseObject();
  }

  bool CreateObject() override {
    if (m_dpy) return true;
    m_dpy = XOpenDisplay(nullptr);
    if (!m_dpy) {
      GetLogFile()->WriteLog(kLogInfo, "GlDevice::CreateObject: no X display");
      return false;
    }
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(m_dpy, &errorBase, &eventBase)) {
      GetLogFile()->WriteLog(kLogInfo, "GlDevice::CreateObject: the display has no GLX");
      XCloseDisplay(m_dpy);
      m_dpy = nullptr;
      return false;
    }
    WatchDisplay(m_dpy);
    return true;
  }

  void ReleaseObject() override {
    ReleaseDevice();
    if (m_dpy) {
      UnwatchDisplay(m_dpy);
      XCloseDisplay(m_dpy);
      m_dpy = nullptr;
    }
  }
  bool HasObject() const override { return m_dpy != nullptr; }

  int CreateDevice(HWND window, int width, int height) override {
    if (!m_dpy) return -1;
    // The GL driver's set-up is not safe on several threads at once (SDL's
    // renderers set it up too): it runs under the library's SDL lock.
    CSdlExclusive driver;
    ReleaseDevice();
    m_hwnd = window;
    m_bbW = width;
    m_bbH = height;
    XVisualInfo* vi = nullptr;
    if (window && window->NativeWindowId()) {
      m_win = static_cast<Window>(window->NativeWindowId());
      XWindowAttributes attr;
      if (!XGetWindowAttributes(m_dpy, m_win, &attr)) return -2;
      XVisualInfo tmpl;
      memset(&tmpl, 0, sizeof tmpl);
      tmpl.visualid = XVisualIDFromVisual(attr.visual);
      int n = 0;
      vi = XGetVisualInfo(m_dpy, VisualIDMask, &tmpl, &n);
    } else {
      // No play window: a hidden window of its own (the start-up probe).
      int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
      vi = glXChooseVisual(m_dpy, DefaultScreen(m_dpy), attrs);
      if (vi) {
        XSetWindowAttributes swa;
        memset(&swa, 0, sizeof swa);
        swa.colormap = XCreateColormap(m_dpy, RootWindow(m_dpy, vi->screen), vi->visual, AllocNone);
        m_colormap = swa.colormap;
        m_ownWin = XCreateWindow(m_dpy, RootWindow(m_dpy, vi->screen), 0, 0, width, height, 0, vi->depth, InputOutput,
                                 vi->visual, CWColormap, &swa);
        m_win = m_ownWin;
      }
    }
    if (!vi) return -3;
    int useGl = 0, dbl = 0;
    glXGetConfig(m_dpy, vi, GLX_USE_GL, &useGl);
    glXGetConfig(m_dpy, vi, GLX_DOUBLEBUFFER, &dbl);
    m_bDouble = dbl != 0;
    m_ctx = useGl ? glXCreateContext(m_dpy, vi, nullptr, True) : nullptr;
    XFree(vi);
    XSync(m_dpy, False);
    if (!m_ctx || TakeXError(m_dpy)) {
      GetLogFile()->WriteLog(kLogInfo, "GlDevice::CreateDevice: no GL context for the window");
      ReleaseDevice();
      return -4;
    }
    if (!Activate() || !BuildResources()) {
      ReleaseDevice();
      return -5;
    }
    NoSwapWait();
    return 0;
  }

  void ReleaseDevice() override {
    if (!m_dpy) return;
    if (m_ctx) {
      if (Activate()) DestroyResources();
      glXMakeCurrent(m_dpy, None, nullptr);
      glXDestroyContext(m_dpy, m_ctx);
      m_ctx = nullptr;
    }
    if (m_ownWin) {
      XDestroyWindow(m_dpy, m_ownWin);
      m_ownWin = 0;
    }
    if (m_colormap) {
      XFreeColormap(m_dpy, m_colormap);
      m_colormap = 0;
    }
    m_win = 0;
    m_bSurface = m_bBackBuffer = false;
    XSync(m_dpy, False);
    TakeXError(m_dpy);
  }
  bool HasDevice() const override { return m_ctx != nullptr; }

  int TestCooperativeLevel() override {
    if (!m_ctx) return -3;
    if (m_hwnd && !lunoq::IsWindow(m_hwnd)) return kDeviceLost;
    const int err = TakeXError(m_dpy);
    if (err) {
      GetLogFile()->WriteLog(kLogInfo, "GlDevice::TestCooperativeLevel: X error %d", err);
      return kDeviceNotReset;
    }
    return kOk;
  }

  bool Reset() override {
    if (!m_ctx || !Activate()) return false;
    DestroyResources();
    return BuildResources();
  }

  bool CreateSurface(int width, int height) override {
    if (!m_ctx || width < 1 || height < 1 || !Activate()) return false;
    m_surfW = width;
    m_surfH = height;
    m_pitch = (width + 15) & ~15;
    // The memory surface only for pictures the displayer changes (zoom, mosaic).
    m_surface = std::vector<uint8_t>();
    glGenTextures(3, m_tex);
    const int sizes[3][2] = {{width, height}, {width / 2, height / 2}, {width / 2, height / 2}};
    for (int i = 0; i < 3; ++i) {
      glBindTexture(GL_TEXTURE_2D, m_tex[i]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, m_planeInternal, std::max(1, sizes[i][0]), std::max(1, sizes[i][1]), 0,
                   m_planeFormat, GL_UNSIGNED_BYTE, nullptr);
    }
    m_bSurface = glGetError() == GL_NO_ERROR;
    return m_bSurface;
  }
  void ReleaseSurface() override {
    if (m_bSurface && m_ctx && Activate()) glDeleteTextures(3, m_tex);
    m_bSurface = false;
  }
  bool HasSurface() const override { return m_bSurface; }
  bool GetBackBuffer() override {
    m_bBackBuffer = m_ctx && m_fbo != 0;
    return m_bBackBuffer;
  }
  void ReleaseBackBuffer() override { m_bBackBuffer = false; }
  bool HasBackBuffer() const override { return m_bBackBuffer; }

  bool LockSurface(uint8_t** bits, int* pitch) override {
    if (!m_bSurface) return false;
    if (m_surface.empty()) m_surface.assign(static_cast<size_t>(m_pitch) * m_surfH * 3 / 2, 0);
    *bits = m_surface.data();
    *pitch = m_pitch;
    return true;
  }

  bool UnlockSurface() override {
    if (!m_bSurface || m_surface.empty() || !Activate()) return false;
    const uint8_t* y = m_surface.data();
    const uint8_t* v = y + static_cast<size_t>(m_surfH) * m_pitch;
    const uint8_t* u = v + static_cast<size_t>(m_surfH) * m_pitch / 4;
    Upload(y, m_pitch, u, m_pitch / 2, v, m_pitch / 2);
    return true;
  }

  bool LoadSurface(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                   int vStride) override {
    if (!m_bSurface || !Activate()) return false;
    Upload(y, yStride, u, uStride, v, vStride);
    return true;
  }

  bool BeginScene() override {
    if (!Activate()) return false;
    // The client area once a picture: the scene's target and the presentation follow it.
    m_clientW = m_bbW;
    m_clientH = m_bbH;
    if (m_hwnd && (!lunoq::IsWindow(m_hwnd) || !m_hwnd->GetClientSize(&m_clientW, &m_clientH)))
      m_clientW = m_clientH = 0;
    m_bDirect = m_clientW > 0 && m_clientH > 0 && m_clientW <= m_bbW && m_clientH <= m_bbH;
    if (m_bDirect) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDrawBuffer(m_bDouble ? GL_BACK : GL_FRONT);
      glViewport(0, 0, m_clientW, m_clientH);
    } else {
      if (m_clientW > 0 && m_clientH > 0) FitTarget(m_clientW, m_clientH);
      glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
      glViewport(0, 0, m_fboW, m_fboH);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_bbW, m_bbH, 0, -1, 1);  // picture pixels, top row first
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
  }

  bool StretchSurface() override {
    if (!m_bSurface || !m_bBackBuffer) return false;
    glUseProgram(m_program);
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, m_tex[i]);
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(static_cast<float>(m_bbW), 0);
    glTexCoord2f(1, 1);
    glVertex2f(static_cast<float>(m_bbW), static_cast<float>(m_bbH));
    glTexCoord2f(0, 1);
    glVertex2f(0, static_cast<float>(m_bbH));
    glEnd();
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    return true;
  }

  int CreateFont(int height, const char*) override {
    auto font = std::make_unique<TextRaster>();
    if (!font->SetPointSize(height < 1 ? 1 : height)) return -1;
    m_fonts.push_back(std::move(font));
    return static_cast<int>(m_fonts.size()) - 1;
  }
  void ReleaseFonts() override { m_fonts.clear(); }

  bool DrawText(int font, const char* text, const RECT& rect, uint32_t argb) override {
    if (font < 0 || font >= static_cast<int>(m_fonts.size())) return false;
    TextBitmap bmp;
    if (!m_fonts[font]->Render(text, argb & 0xFFFFFF, rect.right - rect.left, &bmp)) return false;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Text drawn in picture pixels is scaled to the back buffer's size.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, bmp.width, bmp.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, bmp.pixels.data());
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    const float x0 = static_cast<float>(rect.left), y0 = static_cast<float>(rect.top);
    const float x1 = x0 + bmp.width, y1 = y0 + bmp.height;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &tex);
    return true;
  }

  bool DrawLineStrip(const float* points, int count, uint32_t argb) override {
    glDisable(GL_TEXTURE_2D);
    glColor4ub((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, 0xFF);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < count; ++i) glVertex2f(points[2 * i] + 0.5f, points[2 * i + 1] + 0.5f);
    glEnd();
    return true;
  }

  bool FillRect(int x0, int y0, int x1, int y1, uint32_t argb) override {
    glDisable(GL_TEXTURE_2D);
    glColor4ub((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, 0xFF);
    glBegin(GL_QUADS);
    glVertex2i(x0, y0);
    glVertex2i(x1, y0);
    glVertex2i(x1, y1);
    glVertex2i(x0, y1);
    glEnd();
    return true;
  }

  bool EndScene() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
  }

  bool Present() override {
    if (!m_ctx || !Activate()) return false;
    const int cw = m_clientW, ch = m_clientH;
    if (cw < 1 || ch < 1 || (m_hwnd && !lunoq::IsWindow(m_hwnd))) return false;
    if (!m_bDirect) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDrawBuffer(m_bDouble ? GL_BACK : GL_FRONT);
      glViewport(0, 0, cw, ch);
      glBlitFramebuffer(0, 0, m_fboW, m_fboH, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    bool ok = true;
    if (m_bDouble) glXSwapBuffers(m_dpy, m_win);
    else glFlush();
    XSync(m_dpy, False);
    const int xerr = TakeXError(m_dpy);
    if (xerr) {
      GetLogFile()->WriteLog(kLogError, "GlDevice::Present: X error %d", xerr);
      ok = false;
    }
    return ok;
  }

  void Idle() override {
    if (m_dpy && m_ctx && glXGetCurrentContext() == m_ctx) glXMakeCurrent(m_dpy, None, nullptr);
  }

 private:
  // The three planes into their textures, each read at its own row length.
  void Upload(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride) {
    const uint8_t* planes[3] = {y, u, v};
    const int w[3] = {m_surfW, m_surfW / 2, m_surfW / 2};
    const int h[3] = {m_surfH, m_surfH / 2, m_surfH / 2};
    const int rowLength[3] = {yStride, uStride, vStride};
    for (int i = 0; i < 3; ++i) {
      if (w[i] < 1 || h[i] < 1) continue;
      glBindTexture(GL_TEXTURE_2D, m_tex[i]);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength[i]);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w[i], h[i], m_planeFormat, GL_UNSIGNED_BYTE, planes[i]);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }

  // The frame buffer object's pixels when the pane is larger than the
  // picture in a direction: the picture's size, but no larger than the
  // client area. Reallocated only when that size changes (the pane resized).
  void FitTarget(int cw, int ch) {
    const int w = std::clamp(cw, 1, std::max(1, m_bbW)), h = std::clamp(ch, 1, std::max(1, m_bbH));
    if (w == m_fboW && h == m_fboH) return;
    glBindTexture(GL_TEXTURE_2D, m_fboTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    m_fboW = w;
    m_fboH = h;
  }

  // No wait for the display's refresh at the swap: the pictures come at
  // their own pace and a wait would hold the channel's thread.
  void NoSwapWait() {
    const char* ext = glXQueryExtensionsString(m_dpy, DefaultScreen(m_dpy));
    if (!ext) return;
    if (strstr(ext, "GLX_EXT_swap_control")) {
      auto set = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
          glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
      if (set) set(m_dpy, m_win, 0);
    } else if (strstr(ext, "GLX_MESA_swap_control")) {
      auto set = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(
          glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
      if (set) set(0);
    }
  }

  bool Activate() {
    if (!m_ctx) return false;
    if (glXGetCurrentContext() == m_ctx) return true;
    return glXMakeCurrent(m_dpy, m_win, m_ctx) == True;
  }

  bool BuildResources() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || version[0] < '2') {
      GetLogFile()->WriteLog(kLogInfo, "GlDevice: OpenGL %s is too old", version ? version : "?");
      return false;
    }
    // One-channel planes: GL_R8 from OpenGL 3 on (the software rasteriser's
    // plain byte path), else luminance. The shader reads .r of either.
    const bool red = version[0] >= '3' && version[1] == '.';
    m_planeInternal = red ? GL_R8 : GL_LUMINANCE;
    m_planeFormat = red ? GL_RED : GL_LUMINANCE;
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) return false;
    m_program = glCreateProgram();
    glAttachShader(m_program, vs);
    glAttachShader(m_program, fs);
    glLinkProgram(m_program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (!linked) return false;
    glUseProgram(m_program);
    glUniform1i(glGetUniformLocation(m_program, "texY"), 0);
    glUniform1i(glGetUniformLocation(m_program, "texU"), 1);
    glUniform1i(glGetUniformLocation(m_program, "texV"), 2);
    glUseProgram(0);
    // Rows of any length: the planes' rows are bytes (the row length is set
    // per upload), the text's are whole pixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &m_fboTex);
    glBindTexture(GL_TEXTURE_2D, m_fboTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A pixel until a pane larger than the picture needs more.
    m_fboW = m_fboH = 0;
    FitTarget(1, 1);
    glGenFramebuffers(1, &m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_fboTex, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete && glGetError() == GL_NO_ERROR;
  }

  void DestroyResources() {
    m_fonts.clear();
    if (m_bSurface) glDeleteTextures(3, m_tex);
    m_bSurface = false;
    m_bBackBuffer = false;
    if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
    if (m_fboTex) glDeleteTextures(1, &m_fboTex);
    if (m_program) glDeleteProgram(m_program);
    m_fbo = m_fboTex = m_program = 0;
  }

  static GLuint Compile(GLenum type, const char* source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[512] = {0};
      glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
      GetLogFile()->WriteLog(kLogError, "GlDevice: shader failed: %s", log);
      glDeleteShader(s);
      return 0;
    }
    return s;
  }

  Display* m_dpy = nullptr;
  HWND m_hwnd = nullptr;
  Window m_win = 0;
  Window m_ownWin = 0;
  Colormap m_colormap = 0;
  GLXContext m_ctx = nullptr;
  bool m_bDouble = true;
  int m_bbW = 0, m_bbH = 0;          // the back buffer in picture pixels
  int m_fboW = 0, m_fboH = 0;        // and the frame buffer object's pixels
  int m_clientW = 0, m_clientH = 0;  // the client area of the scene being drawn
  bool m_bDirect = false;            // the scene goes straight into the window
  GLint m_planeInternal = GL_LUMINANCE;
  GLenum m_planeFormat = GL_LUMINANCE;
  GLuint m_program = 0, m_fbo = 0, m_fboTex = 0;
  GLuint m_tex[3] = {0, 0, 0};
  bool m_bSurface = false;
  bool m_bBackBuffer = false;
  int m_surfW = 0, m_surfH = 0, m_pitch = 0;
  std::vector<uint8_t> m_surface;
  std::vector<std::unique_ptr<TextRaster>> m_fonts;
};

}  // namespace

std::unique_ptr<IVideoDevice> CreateGlDevice() { return std::make_unique<GlDevice>(); }

}  // namespace avrender
