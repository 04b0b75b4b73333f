<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>uSetting</name>
    <message>
        <location filename="../window/usetting/UsrSetting.ui" line="26"/>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <location filename="../window/usetting/UsrSetting.ui" line="90"/>
        <source>General setting</source>
        <translation>常规设置</translation>
    </message>
    <message>
        <location filename="../window/usetting/UsrSetting.ui" line="104"/>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <location filename="../window/usetting/UsrSetting.ui" line="110"/>
        <source>Check for updates once a week.</source>
        <translation>每周检查一次更新。</translation>
    </message>
    <message>
        <location filename="../window/usetting/UsrSetting.ui" line="117"/>
        <source>Check at startup.</source>
        <translation>启动时检查更新。</translation>
    </message>
    <message>
        <location filename="../window/usetting/UsrSetting.ui" line="168"/>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
</TS>
