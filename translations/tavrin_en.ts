<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>TForm1</name>
    <message>
        <source>请选择波特率选择</source>
        <translation>Pick a baud rate</translation>
    </message>
    <message>
        <source>%1 字节，超过255</source>
        <translation>%1 bytes, more than 255</translation>
    </message>
    <message>
        <source>串口被占用或不存在！</source>
        <translation>The port is in use or does not exist!</translation>
    </message>
    <message>
        <source>新版本Tavrin控制器设置软件</source>
        <translation>Tavrin Controller Setup (new version)</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>数据设置（1个IO口最多16组数据）</source>
        <translation>Data (up to 16 entries per IO)</translation>
    </message>
    <message>
        <source>选择将数据录入IO？</source>
        <translation>Program into which IO?</translation>
    </message>
    <message>
        <source>串口选择：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>数据存档方便调用请选择IO？</source>
        <translation>Presets: please choose an IO</translation>
    </message>
    <message>
        <source>数据存档方便调用选择IO？</source>
        <translation>Presets: choose an IO</translation>
    </message>
    <message>
        <source>数据%1：</source>
        <translation>Data %1:</translation>
    </message>
    <message>
        <source>是否录入</source>
        <translation>Include</translation>
    </message>
    <message>
        <source>数据%1</source>
        <translation>Data %1</translation>
    </message>
    <message>
        <source>数据%1 波特率</source>
        <translation>Data %1 baud rate</translation>
    </message>
    <message>
        <source>数据%1 是否录入</source>
        <translation>Data %1 included</translation>
    </message>
    <message>
        <source>IO %1</source>
        <translation>IO %1</translation>
    </message>
    <message>
        <source>串口选择</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>数据存档</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>串口已打开</source>
        <translation>Port open</translation>
    </message>
    <message>
        <source>串口已关闭</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>录入 %1/%2</source>
        <translation>Programming %1/%2</translation>
    </message>
    <message>
        <source>数据1-16之间录入延时：   </source>
        <translation>Delay between entries 1-16:   </translation>
    </message>
    <message>
        <source>波特率或数据为空，请重新选择输入再设置！</source>
        <translation>No baud rate or no data: choose or type them, then program again!</translation>
    </message>
    <message>
        <source>数据%1格式有误，字节数与长度不符，请检查后再设置！</source>
        <translation>Data %1 is malformed, its byte count does not match its length: check it, then program again!</translation>
    </message>
    <message>
        <source>数据%1过长，超过255字节，请检查后再设置！</source>
        <translation>Data %1 is too long, more than 255 bytes: check it, then program again!</translation>
    </message>
</context>
</TS>
