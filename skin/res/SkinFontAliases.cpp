/*
 * Maps the Windows font families named by the skins to Noto CJK and Liberation families through a
 * fontconfig document held in memory. A Qt startup hook loads that document into the current
 * configuration while the application object is being constructed. Programs without such an object
 * call the installer themselves. Both ways lead to the same one-time load, whose result is kept
 * for later callers.
 */
#include "skinres/SkinFontAliases.h"

#include <QCoreApplication>

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace {

// Kept in step with fonts/skinfonts.conf by the skinres tests.
const char kAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>宋体</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
      <family>Noto Serif CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>新宋体</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
      <family>Noto Serif CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>SimSun</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
      <family>Noto Serif CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>NSimSun</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
      <family>Noto Serif CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>微软雅黑</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>Microsoft YaHei</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>黑体</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>SimHei</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>楷体</family>
    <prefer>
      <family>Noto Serif CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>KaiTi</family>
    <prefer>
      <family>Noto Serif CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>仿宋</family>
    <prefer>
      <family>Noto Serif CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>FangSong</family>
    <prefer>
      <family>Noto Serif CJK SC</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>Arial</family>
    <prefer>
      <family>Liberation Sans</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>Tahoma</family>
    <prefer>
      <family>Liberation Sans</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>Verdana</family>
    <prefer>
      <family>Liberation Sans</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>Times New Roman</family>
    <prefer>
      <family>Liberation Serif</family>
    </prefer>
  </alias>
  <alias binding="same">
    <family>Courier New</family>
    <prefer>
      <family>Liberation Mono</family>
    </prefer>
  </alias>
</fontconfig>
)";

// Written only inside the call_once body. Readers go through call_once first, so they see the
// final value without a lock of their own.
bool g_installed = false;

} // namespace

// Points at static storage that lasts for the whole run, so the caller must not free it.
const char* SkinFontAliasConfig()
{
    return kAliases;
}

bool InstallSkinFontAliases()
{
    // Concurrent callers wait here until the first has finished. A failed attempt returns normally
    // from the lambda, which uses up the flag, so it is not tried again and later calls keep
    // returning false.
    static std::once_flag once;
    std::call_once(once, [] {
        // The default configuration must be loaded before aliases can be added to it; if it is
        // loaded already, FcInit does nothing and reports success.
        if (!FcInit())
            return;
        FcConfig* config = FcConfigGetCurrent();
        // FcTrue asks fontconfig to complain about a malformed document instead of failing
        // quietly.
        g_installed = config
                      && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliases), FcTrue);
    });
    return g_installed;
}

namespace {

// With the application object, before any window resolves a font; not at load time, so that a
// program that never starts Qt never touches the font configuration.
void InstallAtStartup()
{
    // The result is dropped here; code that needs it can call the function again at no cost.
    InstallSkinFontAliases();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallAtStartup)
