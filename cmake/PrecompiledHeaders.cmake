# The Qt, QCoro, GoogleTest and standard headers nearly every file of the project includes, parsed
# once per target instead of once per file. Only outside headers belong here: one of our own would
# rebuild everything whenever it changed.
#
# velmora_precompile_headers(<target> [WIDGETS] [TESTS]) gives <target> its own set; a target
# whose compile flags equal another's takes that one's with
# target_precompile_headers(<target> REUSE_FROM <other>). GCC skips a set built with other flags
# (-Winvalid-pch says so) and parses the headers again: nothing breaks, only the time is lost.

set(VELMORA_PRECOMPILED_HEADERS
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QHostAddress> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QRegularExpression> <QSet> <QString>
  <QStringList> <QTimer> <QUrl> <QCoroTask>
  <algorithm> <chrono> <cstdint> <functional> <memory> <optional> <vector>)

set(VELMORA_PRECOMPILED_WIDGETS_HEADERS
  <QApplication> <QHBoxLayout> <QLabel> <QPainter> <QVBoxLayout> <QWidget>)

set(VELMORA_PRECOMPILED_TESTS_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <QTest> <QTemporaryDir> <QProcess>)

function(velmora_precompile_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "WIDGETS;TESTS" "" "")
  set(headers ${VELMORA_PRECOMPILED_HEADERS})
  if(ARG_WIDGETS)
    list(APPEND headers ${VELMORA_PRECOMPILED_WIDGETS_HEADERS})
  endif()
  if(ARG_TESTS)
    list(APPEND headers ${VELMORA_PRECOMPILED_TESTS_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
