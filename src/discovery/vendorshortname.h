#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

// A short maker name for an organisation name from the manufacturer table: "Apple" for
// "Apple, Inc.", "Foxconn" for "Hon Hai Precision Ind. Co.,Ltd.". Names without a known maker
// keep their first two words that are not company suffixes, capitalised ("Avm Audiovisuelles");
// a name made only of such suffixes gives the empty text.
QString shortVendorName(QStringView organisation);

}  // namespace velmora
