# The plug-in's identity, in one place: the plug-in target and the C++ code
# (through the generated PluginIdentity.h) both take it from here.
set(TALUVERO_PLUGIN_NAME       "Taluvero Voice")
set(TALUVERO_VENDOR_NAME       "Taluvero")
set(TALUVERO_VENDOR_WEBSITE    "https://www.taluvero.com")
set(TALUVERO_VENDOR_EMAIL      "")
set(TALUVERO_MANUFACTURER_CODE "Tlvr")
set(TALUVERO_PLUGIN_CODE       "TlVo")
set(TALUVERO_VERSION           "0.1.0")
set(TALUVERO_VST3_CATEGORIES   Fx EQ)
set(TALUVERO_COPYRIGHT         "© 2026 Taluvero. Todos os direitos reservados.")
set(TALUVERO_DESCRIPTION       "Voice microphone modelling")
