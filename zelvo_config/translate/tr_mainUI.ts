<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>mainUI</name>
    <message>
        <location filename="../window/mainUI.ui" line="25"/>
        <source>Zelvo Config</source>
        <translation>Zelvo Config</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="89"/>
        <source>Target memory selection. </source>
        <translation>选择目标存储区。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="92"/>
        <source>Target memory</source>
        <translation>目标存储区</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="111"/>
        <source>Memory area list.</source>
        <translation>存储区列表。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="118"/>
        <source>Start address of target memory.</source>
        <translation>目标存储区的起始地址。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="121"/>
        <source>Start address</source>
        <translation>起始地址</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="140"/>
        <source>Start address of target memory area.</source>
        <translation>目标存储区域的起始地址。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="150"/>
        <source>Size(in byte) to read or program.</source>
        <translation>读取或编程的大小（字节）。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="153"/>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="196"/>
        <source>Run after programming or erasing.</source>
        <translation>编程或擦除后运行。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="199"/>
        <source>run after programming.</source>
        <translation>编程后运行。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="209"/>
        <source>Use chip erase.</source>
        <translation>使用整片擦除。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="216"/>
        <source>No comparison.</source>
        <translation>不比较。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="223"/>
        <source>No verification.</source>
        <translation>不校验。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="255"/>
        <source>Flash Data</source>
        <translation>Flash 数据</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="260"/>
        <source>Option Bytes</source>
        <translation>选项字节</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="265"/>
        <source>Multi-Cores</source>
        <translation>多核配置</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="270"/>
        <source>Merge Download</source>
        <translation>合并下载</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="319"/>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;Note: Please load the firmware (hex or bin) from small to &lt;/p&gt;&lt;p align=&quot;center&quot;&gt;large according to the start address.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;注意：请按起始地址从小到大的顺序&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;加载固件（hex 或 bin）。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="331"/>
        <source>Erase UsrOPT before programming</source>
        <translation>编程前擦除用户选项字节</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="338"/>
        <source>Update UsrOPT after programming</source>
        <translation>编程后更新用户选项字节</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="362"/>
        <source>file 1</source>
        <translation>文件 1</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="384"/>
        <location filename="../window/mainUI.ui" line="456"/>
        <location filename="../window/mainUI.ui" line="528"/>
        <location filename="../window/mainUI.ui" line="600"/>
        <location filename="../window/mainUI.ui" line="672"/>
        <source>Click [Load] to select the firmware.</source>
        <translation>点击 [加载] 选择固件。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="400"/>
        <location filename="../window/mainUI.ui" line="472"/>
        <location filename="../window/mainUI.ui" line="544"/>
        <location filename="../window/mainUI.ui" line="616"/>
        <location filename="../window/mainUI.ui" line="688"/>
        <source>Load</source>
        <translation>加载</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="407"/>
        <location filename="../window/mainUI.ui" line="479"/>
        <location filename="../window/mainUI.ui" line="551"/>
        <location filename="../window/mainUI.ui" line="623"/>
        <location filename="../window/mainUI.ui" line="695"/>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="434"/>
        <source>file 2</source>
        <translation>文件 2</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="506"/>
        <source>file 3</source>
        <translation>文件 3</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="578"/>
        <source>file 4</source>
        <translation>文件 4</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="650"/>
        <source>file 5</source>
        <translation>文件 5</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="747"/>
        <source>Merge+Program</source>
        <translation>合并+编程</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="766"/>
        <source>Merge+Save</source>
        <translation>合并+保存</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="807"/>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="977"/>
        <source>File(&amp;F)</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="981"/>
        <source>History firmware(&amp;H)</source>
        <translation>历史固件(&amp;H)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="991"/>
        <source>Language(&amp;G)</source>
        <translation>语言(&amp;G)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1011"/>
        <source>Edit(&amp;E)</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1015"/>
        <source>Debug(&amp;D)</source>
        <translation>调试(&amp;D)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1040"/>
        <source>Help(&amp;H)</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1080"/>
        <source>Open(&amp;F)</source>
        <translation>打开(&amp;F)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1088"/>
        <source>Save(&amp;S)</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1096"/>
        <source>Install Zelvo JLink patch(&amp;P)</source>
        <translation>安装 Zelvo JLink 补丁(&amp;P)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1104"/>
        <source>Clear history(&amp;C)</source>
        <translation>清除历史(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1112"/>
        <source>Load cache file(&amp;L)</source>
        <translation>加载缓存文件(&amp;L)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1120"/>
        <source>Delete cache file(&amp;C)</source>
        <translation>删除缓存文件(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1128"/>
        <source>Show cache file in explorer(&amp;D)</source>
        <translation>在文件管理器中显示缓存文件(&amp;D)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1136"/>
        <source>Chinese(&amp;C)</source>
        <translation>中文(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1144"/>
        <source>English(&amp;E)</source>
        <translation>English(&amp;E)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1152"/>
        <source>Settings(&amp;T)</source>
        <translation>设置(&amp;T)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1163"/>
        <source>Connect target device(&amp;C)</source>
        <translation>连接目标设备(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1166"/>
        <source>Connect to the target mcu.</source>
        <translation>连接目标 MCU。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1174"/>
        <source>Program(&amp;P)</source>
        <translation>编程(&amp;P)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1177"/>
        <source>Program.</source>
        <translation>编程。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1185"/>
        <source>Read(&amp;R)</source>
        <translation>读取(&amp;R)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1188"/>
        <source>Read data.</source>
        <translation>读取数据。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1196"/>
        <source>Erase(&amp;E)</source>
        <translation>擦除(&amp;E)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1204"/>
        <source>Reset with no halt(&amp;S)</source>
        <translation>复位并运行(&amp;S)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1207"/>
        <source>Reset the target mcu with no halt.</source>
        <translation>复位目标 MCU 并让其运行。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1215"/>
        <source>Reset and halt(&amp;L)</source>
        <translation>复位并暂停(&amp;L)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1218"/>
        <source>Reset the target mcu and halt it.</source>
        <translation>复位目标 MCU 并使其暂停。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1226"/>
        <source>Halt MCU(&amp;H)</source>
        <translation>暂停 MCU(&amp;H)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1229"/>
        <source>Halt the target mcu.</source>
        <translation>暂停目标 MCU。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1237"/>
        <source>Go(&amp;G)</source>
        <translation>运行(&amp;G)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1240"/>
        <source>Let mcu run.</source>
        <translation>让 MCU 运行。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1248"/>
        <source>read UID(&amp;I)</source>
        <translation>读取 UID(&amp;I)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1256"/>
        <source>Select all WPR bits(&amp;A)</source>
        <translation>全选写保护位(&amp;A)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1264"/>
        <source>Unselect all WPR bits(&amp;U)</source>
        <translation>取消全选写保护位(&amp;U)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1272"/>
        <source>loadMccParameters(&amp;M)</source>
        <translation>加载多核参数(&amp;M)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1280"/>
        <source>save Mcc Parameters(&amp;S)</source>
        <translation>保存多核参数(&amp;S)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1288"/>
        <source>Specific value data generation(&amp;G)</source>
        <translation>生成指定值数据(&amp;G)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1296"/>
        <source>Continuous programming test(&amp;C)</source>
        <translation>连续编程测试(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1304"/>
        <source>About Qt(&amp;A)</source>
        <translation>关于 Qt(&amp;A)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1312"/>
        <source>Licence(&amp;L)</source>
        <translation>许可协议(&amp;L)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1320"/>
        <source>Update history(&amp;H)</source>
        <translation>更新历史(&amp;H)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1328"/>
        <source>User Manual(&amp;D)</source>
        <translation>用户手册(&amp;D)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1336"/>
        <source>About Zelvo Config(&amp;B)</source>
        <translation>关于 Zelvo Config(&amp;B)</translation>
    </message>
</context>
</TS>
