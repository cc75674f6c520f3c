/*
 * Carries texts and one flag about a user from the code that sets them to the code that reads
 * them. The setters store what they are given without checking it, and no field is derived from
 * another, so they can be called in any order. The text getters return references into the object:
 * a reference kept by a caller shows later changes and must not outlive the object.
 */
#pragma once

#include <QString>

namespace zevra {

// The signed-on user, as the sign-on reads it from "JMS GET USER INFO". A plain value: copying
// a user copies every field.
class TZevraUser {
public:
    TZevraUser();

    const QString& DUZ() const noexcept { return FDUZ; }
    void SetDUZ(const QString& value) { FDUZ = value; }
    const QString& Name() const noexcept { return FName; }
    void SetName(const QString& value) { FName = value; }
    const QString& StandardName() const noexcept { return FStandardName; }
    void SetStandardName(const QString& value) { FStandardName = value; }
    const QString& Division() const noexcept { return FDivision; }
    void SetDivision(const QString& value) { FDivision = value; }
    bool VerifyCodeChngd() const noexcept { return FVerifyCodeChngd; }
    void SetVerifyCodeChngd(bool value) noexcept { FVerifyCodeChngd = value; }
    const QString& Title() const noexcept { return FTitle; }
    void SetTitle(const QString& value) { FTitle = value; }
    const QString& ServiceSection() const noexcept { return FServiceSection; }
    void SetServiceSection(const QString& value) { FServiceSection = value; }
    const QString& Language() const noexcept { return FLanguage; }
    void SetLanguage(const QString& value) { FLanguage = value; }
    const QString& DTime() const noexcept { return FDtime; }
    void SetDTime(const QString& value) { FDtime = value; }
    const QString& Vpid() const noexcept { return FVpid; }
    void SetVpid(const QString& value) { FVpid = value; }

private:
    QString FDUZ;
    QString FName;
    QString FStandardName;
    QString FDivision;
    // Needs its initialiser: the constructor is defaulted, and a bool, unlike the texts, would
    // otherwise start indeterminate.
    bool FVerifyCodeChngd = false;
    QString FTitle;
    QString FServiceSection;
    QString FLanguage;
    QString FDtime;
    QString FVpid;
};

} // namespace zevra
