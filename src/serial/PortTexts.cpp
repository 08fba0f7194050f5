// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/PortTexts.h"

namespace kt5830 {

namespace {

// How to get the port back once the device is there again.
QString reconnectText(int number) {
    // Ends the message with its own full stop, so PortLostText puts it last.
    return QStringLiteral("在端口列表中再选一次 COM%1，或点“打开串口”后再点“循环”。").arg(number);
}

} // namespace

QString NoDeviceText(int number, qsizetype systemPorts) {
    // With no port at all the advice is to plug in a converter; otherwise the count shows that
    // ports exist, though none stands for this number.
    if (systemPorts == 0)
        return QStringLiteral("COM%1 没有对应的串口设备：这台电脑上没有找到任何串口。"
                              "请插上 USB 转串口转换器；端口列表中每一项的提示会显示它对应的设备，"
                              "详见随程序附带的 README。")
            .arg(number);
    return QStringLiteral("COM%1 没有对应的串口设备：系统只报告了 %2 个串口"
                          "（端口列表中每一项的提示会显示它对应的设备）。")
        .arg(number)
        .arg(systemPorts);
}

QString DeviceNotFoundText(const QString& device) {
    return QStringLiteral("找不到设备 %1。请检查串口线或 USB 转换器是否已插好。").arg(device);
}

QString AlreadyOpenText() {
    return QStringLiteral("串口已经打开。");
}

QString PortLostText(const QString& device, int number, bool hungUp, const QString& why) {
    // A hang-up is decided first, so any `why` passed with it is not shown.
    if (hungUp)
        return QStringLiteral("设备 %1 已断开（USB 转换器被拔出，或设备已关闭），串口已随之关闭。"
                              "重新插好后，%2")
            .arg(device, reconnectText(number));
    if (why.isEmpty())
        return QStringLiteral("设备 %1 一再出错，串口已关闭。请检查转换器和串口线，然后%2")
            .arg(device, reconnectText(number));
    // All the texts go in through one arg() call, which replaces the places in a single pass: a
    // "%1" inside the device path or the system's error text stays as it is. Chained calls would
    // fill it in.
    return QStringLiteral("设备 %1 出错（%2），串口已关闭。请检查转换器和串口线，然后%3")
        .arg(device, why, reconnectText(number));
}

} // namespace kt5830
