<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>ZVCommonString</name>
    <message>
        <source>aboutWnd_lab_Version</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>aboutWnd_btn_Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>mainframeWnd_msg_NoChairToAnswer</source>
        <translation>No chair is in the meeting to answer your request. It waits until a chair joins; choose Request Data again to withdraw it.</translation>
    </message>
    <message>
        <source>AboutInfo</source>
        <translation>Zorvex Meeting: video meetings, screen sharing and whiteboards.</translation>
    </message>
    <message>
        <source>Common_String_Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>CopyRight</source>
        <translation>Copyright © 2026 Quenlit. All rights reserved.</translation>
    </message>
    <message>
        <source>CopyRightURL</source>
        <translation>https://www.example.com/zorvex</translation>
    </message>
    <message>
        <source>File_Error_0002</source>
        <translation>Could not get the entrance configuration. Please try again later.</translation>
    </message>
    <message>
        <source>GetServerAddressFailed</source>
        <translation>Could not get the server addresses. Please try again later.</translation>
    </message>
    <message>
        <source>HotLine</source>
        <translation>Hot line: +1 000 000 0000</translation>
    </message>
    <message>
        <source>LanguageData</source>
        <translation>English|en|1;简体中文|zh-Hans|2;繁體中文|zh-Hant|3</translation>
    </message>
    <message>
        <source>MainTitle</source>
        <translation>Zorvex Meeting</translation>
    </message>
    <message>
        <source>ManualFile</source>
        <translation>Zorvex User Manual.pdf</translation>
    </message>
    <message>
        <source>ProductName</source>
        <translation>Zorvex</translation>
    </message>
    <message>
        <source>ServiceLink</source>
        <translation>https://www.example.com/zorvex/support</translation>
    </message>
    <message>
        <source>Tips_whiteBoardCount</source>
        <translation>At most five whiteboards can be open.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>chatView_btn_SendMsg</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>chatView_chatMsg_Part0</source>
        <translation>Me</translation>
    </message>
    <message>
        <source>chatView_chatMsg_Part1</source>
        <translation>to</translation>
    </message>
    <message>
        <source>chatView_chatMsg_Part2</source>
        <translation>said:</translation>
    </message>
    <message>
        <source>chatView_lab_Title</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>chatView_menu_Item_AllUser</source>
        <translation>Everyone</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part0</source>
        <translation>System: </translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part1_DisableChat</source>
        <translation>Chat is turned off.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part1_DisableP2PChat</source>
        <translation>Private chat is turned off.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part1_DisablePubChat</source>
        <translation>Public chat is turned off.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part1_EnableChat</source>
        <translation>Chat is turned on.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part1_EnableP2PChat</source>
        <translation>Private chat is turned on.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part1_EnablePubChat</source>
        <translation>Public chat is turned on.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part1_User</source>
        <translation>Participant</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part1_Yourself</source>
        <translation>You </translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part2_DisableMain</source>
        <translation>lost the data right.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part2_DisableSpeak</source>
        <translation>stopped speaking.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part2_DisableUserChat</source>
        <translation>can no longer chat.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part2_EnableMain</source>
        <translation>got the data right.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part2_EnableSpeak</source>
        <translation>may speak.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part2_EnableUserChat</source>
        <translation>may chat again.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part2_Login</source>
        <translation>joined the meeting.</translation>
    </message>
    <message>
        <source>chatView_systemMsg_Part2_Logout</source>
        <translation>left the meeting.</translation>
    </message>
    <message>
        <source>controlsGallery_Button_LongTitle</source>
        <translation>A title far too long for the button</translation>
    </message>
    <message>
        <source>controlsGallery_Button_RoomInfo</source>
        <translation>Room info</translation>
    </message>
    <message>
        <source>controlsGallery_Button_Text</source>
        <translation>Text button</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_Buttons</source>
        <translation>Buttons</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_Combo</source>
        <translation>Combo: closed, open, disabled, editable</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_Lists</source>
        <translation>Table and outline, a row selected</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_LoadingPlain</source>
        <translation>Loading / plain view</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_Menu</source>
        <translation>Pop-up menu, a row hot</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_Recording</source>
        <translation>Recording item</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_Switch</source>
        <translation>Switch: active, hot</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_TabStrip</source>
        <translation>Tab strip</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_TabStripDisabled</source>
        <translation>Tab strip, disabled</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_TextFields</source>
        <translation>Text fields</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_TitleBars</source>
        <translation>Title bars</translation>
    </message>
    <message>
        <source>controlsGallery_Caption_ToolBar</source>
        <translation>Tool bar</translation>
    </message>
    <message>
        <source>controlsGallery_TextView_Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Btn_ClearMode</source>
        <translation>Clarity</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Btn_CustomMode</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Btn_EquilibriumMode</source>
        <translation>Balanced</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Btn_FluencyMode</source>
        <translation>Smoothness</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_AudioCode</source>
        <translation>Audio codec</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_AudioPlayDevice</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_BitRateTitle</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_Camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_Frame</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_FrameTitle</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_Micro</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Lab_VideoMode</source>
        <translation>Video mode</translation>
    </message>
    <message>
        <source>localSystemSetWnd_Title</source>
        <translation>Local Settings</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_AEC</source>
        <translation>Echo cancellation</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_AGC</source>
        <translation>Automatic gain</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_ANS</source>
        <translation>Noise suppression</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_AudioReset</source>
        <translation>Reset Audio</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_AudioSet</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_AutoVolumeAdjust</source>
        <translation>Adjust volume automatically</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_Confirm</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_EncoderMode</source>
        <translation>Encoder mode</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_VAD</source>
        <translation>Voice detection</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_VideoReset</source>
        <translation>Reset Video</translation>
    </message>
    <message>
        <source>localSystemSetWnd_btn_VideoSet</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>loginWnd_HTTPSInvalidError</source>
        <translation>The system date is wrong. Please correct it and log in again.</translation>
    </message>
    <message>
        <source>loginWnd_btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>loginWnd_btn_CustomServer</source>
        <translation>Custom server</translation>
    </message>
    <message>
        <source>loginWnd_btn_Login</source>
        <translation>Log In</translation>
    </message>
    <message>
        <source>loginWnd_btn_NetSet</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>loginWnd_btn_OnlineHelp</source>
        <translation>Online help</translation>
    </message>
    <message>
        <source>loginWnd_btn_RememberPsd</source>
        <translation>Remember password</translation>
    </message>
    <message>
        <source>loginWnd_btn_Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>loginWnd_cmb_Room</source>
        <translation>Room ID</translation>
    </message>
    <message>
        <source>loginWnd_cmb_User</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>loginWnd_edit_NickName</source>
        <translation>Nickname</translation>
    </message>
    <message>
        <source>loginWnd_edit_Psd</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_InputNickName</source>
        <translation>Please enter a nickname.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_InputRoomID</source>
        <translation>Please enter a room ID.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_InputSrvAddres</source>
        <translation>Please enter a server address.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_InputSrvPort</source>
        <translation>Please enter a server port.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_InputUserName</source>
        <translation>Please enter a user name.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_InputUserPsd</source>
        <translation>Please enter a password.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_NickNameLimit</source>
        <translation>A nickname has at most 64 characters.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_RoomIDHasSpace</source>
        <translation>A room ID cannot contain spaces.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_RoomIDLimit</source>
        <translation>A room ID has at most 10 digits.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_SrvAddresNotFormat</source>
        <translation>The server address is not valid.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_SrvPortNotFormat</source>
        <translation>The server port is not valid.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_UserNameHasSpace</source>
        <translation>A user name cannot contain spaces.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_UserNameLimit</source>
        <translation>A user name has at most 64 characters.</translation>
    </message>
    <message>
        <source>loginWnd_errorMsg_UserPsdLimit</source>
        <translation>A password has 4 to 32 characters.</translation>
    </message>
    <message>
        <source>loginWnd_lab_LoadState</source>
        <translation>Logging in...</translation>
    </message>
    <message>
        <source>loginWnd_lab_Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>loginWnd_lab_SrvAddress</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>loginWnd_switch_Left</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>loginWnd_switch_Right</source>
        <translation>Room ID</translation>
    </message>
    <message>
        <source>mainframeWnd_AudioAuthorizationAlert_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>mainframeWnd_AudioAuthorizationAlert_Message</source>
        <translation>Zorvex cannot use the microphone. Allow access in the system settings.</translation>
    </message>
    <message>
        <source>mainframeWnd_AudioAuthorizationAlert_OK</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>mainframeWnd_AudioAuthorizationAlert_Title</source>
        <translation>Microphone access</translation>
    </message>
    <message>
        <source>mainframeWnd_ChatWnd_Title</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>mainframeWnd_Msg_ChairPsdIsEmpty</source>
        <translation>Please enter the chair password.</translation>
    </message>
    <message>
        <source>mainframeWnd_Msg_ChairPsdIsTooLong</source>
        <translation>The chair password is too long.</translation>
    </message>
    <message>
        <source>mainframeWnd_ScreenRecordAuthorizationAlert_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>mainframeWnd_ScreenRecordAuthorizationAlert_Message1</source>
        <translation>To share your screen, allow Zorvex to record the screen in the system settings.</translation>
    </message>
    <message>
        <source>mainframeWnd_ScreenRecordAuthorizationAlert_Message2</source>
        <translation>To record the meeting, allow Zorvex to record the screen in the system settings.</translation>
    </message>
    <message>
        <source>mainframeWnd_ScreenRecordAuthorizationAlert_OK</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>mainframeWnd_ScreenRecordAuthorizationAlert_Title</source>
        <translation>Screen access</translation>
    </message>
    <message>
        <source>mainframeWnd_VideoAuthorizationAlert_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>mainframeWnd_VideoAuthorizationAlert_Message</source>
        <translation>Zorvex cannot use the camera. Allow access in the system settings.</translation>
    </message>
    <message>
        <source>mainframeWnd_VideoAuthorizationAlert_OK</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>mainframeWnd_VideoAuthorizationAlert_Title</source>
        <translation>Camera access</translation>
    </message>
    <message>
        <source>mainframeWnd_btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>mainframeWnd_btn_FullScreen</source>
        <translation>Full Screen</translation>
    </message>
    <message>
        <source>mainframeWnd_btn_IKnow</source>
        <translation>Got It</translation>
    </message>
    <message>
        <source>mainframeWnd_btn_NotQuit</source>
        <translation>Stay</translation>
    </message>
    <message>
        <source>mainframeWnd_btn_Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>mainframeWnd_btn_Quit</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>mainframeWnd_lab_ApplyMsg_BecomeAttender</source>
        <translation>You are now an attendee.</translation>
    </message>
    <message>
        <source>mainframeWnd_lab_ApplyMsg_BecomeChair</source>
        <translation>You are now the chair.</translation>
    </message>
    <message>
        <source>mainframeWnd_lab_Psd</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>mainframeWnd_lab_PsdMsg</source>
        <translation>Enter the chair password:</translation>
    </message>
    <message>
        <source>mainframeWnd_lab_QuitMsg</source>
        <translation>Leave the meeting?</translation>
    </message>
    <message>
        <source>mainframeWnd_lab_VideoTitle</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>mainframeWnd_lab_vncHostMsg</source>
        <translation>You need the data right to share your screen.</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split1</source>
        <translation>1 Screen</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split12</source>
        <translation>12 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split16</source>
        <translation>16 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split2</source>
        <translation>2 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split25</source>
        <translation>25 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split36</source>
        <translation>36 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split4</source>
        <translation>4 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split49</source>
        <translation>49 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split6</source>
        <translation>6 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split64</source>
        <translation>64 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_Split9</source>
        <translation>9 Screens</translation>
    </message>
    <message>
        <source>mainframeWnd_menuItem_SplitPInP</source>
        <translation>Picture in Picture</translation>
    </message>
    <message>
        <source>mainframeWnd_roomMsg_beClosed</source>
        <translation>The meeting has been closed.</translation>
    </message>
    <message>
        <source>mainframeWnd_roomMsg_beKicked</source>
        <translation>%@ removed you from the meeting.</translation>
    </message>
    <message>
        <source>mainframeWnd_toolbarItem_ApplyMain</source>
        <translation>Request Data</translation>
    </message>
    <message>
        <source>mainframeWnd_toolbarItem_ApplyMaining</source>
        <translation>Requesting Data...</translation>
    </message>
    <message>
        <source>mainframeWnd_toolbarItem_ApplySpeak</source>
        <translation>Request to Speak</translation>
    </message>
    <message>
        <source>mainframeWnd_toolbarItem_ApplySpeaking</source>
        <translation>Requesting to Speak...</translation>
    </message>
    <message>
        <source>mainframeWnd_toolbarItem_Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>mainframeWnd_toolbarItem_GiveupMain</source>
        <translation>Release Data</translation>
    </message>
    <message>
        <source>mainframeWnd_toolbarItem_GiveupSpeak</source>
        <translation>Stop Speaking</translation>
    </message>
    <message>
        <source>mainframeWnd_toolbarItem_WndLayout</source>
        <translation>Layout</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_About</source>
        <translation>About </translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_ApplyChair</source>
        <translation>Request Chair</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_ApplyMain</source>
        <translation>Request Data</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_ApplySpeak</source>
        <translation>Request to Speak</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Bring</source>
        <translation>Bring All to Front</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_DesktopShare</source>
        <translation>Share Screen</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_GiveupChair</source>
        <translation>Release Chair</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_GiveupMain</source>
        <translation>Release Data</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_GiveupSpeak</source>
        <translation>Stop Speaking</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Hide</source>
        <translation>Hide </translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_HideOther</source>
        <translation>Hide Others</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout</source>
        <translation>Layout</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split1</source>
        <translation>1 Screen</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split12</source>
        <translation>12 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split16</source>
        <translation>16 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split2</source>
        <translation>2 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split25</source>
        <translation>25 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split36</source>
        <translation>36 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split4</source>
        <translation>4 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split49</source>
        <translation>49 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split6</source>
        <translation>6 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split64</source>
        <translation>64 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Split9</source>
        <translation>9 Screens</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_SplitPInP</source>
        <translation>Picture in Picture</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Layout_Train</source>
        <translation>Training</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Meeting</source>
        <translation>Meeting</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Min</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Quit</source>
        <translation>Quit </translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Record</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Services</source>
        <translation>Services</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Share</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_SharingImg</source>
        <translation>Share Picture</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_ShowAll</source>
        <translation>Show All</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_StopShare</source>
        <translation>Stop Sharing</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_SystemSet</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_WhiteBoard</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Window</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_ZVHelp</source>
        <translation> Help</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_FullScreen</source>
        <translation>Full Screen</translation>
    </message>
    <message>
        <source>mainmenu_MenuItem_document</source>
        <translation>Document</translation>
    </message>
    <message>
        <source>meetingDataArea_TabBarItem_AppShare</source>
        <translation>App Sharing</translation>
    </message>
    <message>
        <source>meetingDataArea_TabBarItem_DesktopShare</source>
        <translation>Screen Sharing</translation>
    </message>
    <message>
        <source>meetingDataArea_TabBarItem_MediaShare</source>
        <translation>Media Sharing</translation>
    </message>
    <message>
        <source>meetingDataArea_TabBarItem_WhiteBoard</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>meetingDataArea_UnSupportWhiteBoard_PPT</source>
        <translation>This document cannot be opened on a whiteboard.</translation>
    </message>
    <message>
        <source>meetingUserView_Msg_EmailFormatError</source>
        <translation>The e-mail address is not valid.</translation>
    </message>
    <message>
        <source>meetingUserView_Msg_EmailLength</source>
        <translation>An e-mail address has at most 64 characters.</translation>
    </message>
    <message>
        <source>meetingUserView_Msg_MobileFormatError</source>
        <translation>A mobile number has digits only.</translation>
    </message>
    <message>
        <source>meetingUserView_Msg_MobileLength</source>
        <translation>A mobile number has at most 32 digits.</translation>
    </message>
    <message>
        <source>meetingUserView_Msg_NickNameLength</source>
        <translation>A nickname has 1 to 64 characters.</translation>
    </message>
    <message>
        <source>meetingUserView_UserInfoWnd_Title</source>
        <translation>Participant Information</translation>
    </message>
    <message>
        <source>meetingUserView_btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>meetingUserView_btn_Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>meetingUserView_document</source>
        <translation>Documents</translation>
    </message>
    <message>
        <source>meetingUserView_lab_Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>meetingUserView_lab_Mobile</source>
        <translation>Mobile</translation>
    </message>
    <message>
        <source>meetingUserView_lab_NickName</source>
        <translation>Nickname</translation>
    </message>
    <message>
        <source>meetingUserView_lab_Title</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>meetingUserView_lab_UserName</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>meetingUserView_menu_AwardMain</source>
        <translation>Give Data Right</translation>
    </message>
    <message>
        <source>meetingUserView_menu_AwardSpeak</source>
        <translation>Let Speak</translation>
    </message>
    <message>
        <source>meetingUserView_menu_BroadAudioAndVideo</source>
        <translation>Broadcast Audio and Video</translation>
    </message>
    <message>
        <source>meetingUserView_menu_BroadVideo</source>
        <translation>Broadcast Video</translation>
    </message>
    <message>
        <source>meetingUserView_menu_KickUser</source>
        <translation>Remove from Meeting</translation>
    </message>
    <message>
        <source>meetingUserView_menu_RecvVideo</source>
        <translation>Receive Video</translation>
    </message>
    <message>
        <source>meetingUserView_menu_SendChatMsg</source>
        <translation>Send Message</translation>
    </message>
    <message>
        <source>meetingUserView_menu_ShowUserInfo</source>
        <translation>Show Information</translation>
    </message>
    <message>
        <source>meetingUserView_tab_activeUser</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>meetingUserView_tab_meetingUser</source>
        <translation>All</translation>
    </message>
    <message>
        <source>meetingUserView_tab_requestUser</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>record_Pause</source>
        <translation>Pause Recording</translation>
    </message>
    <message>
        <source>record_Restore</source>
        <translation>Resume Recording</translation>
    </message>
    <message>
        <source>record_Stop</source>
        <translation>Stop Recording</translation>
    </message>
    <message>
        <source>recore_Cancel</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>recore_Open</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>recore_Over</source>
        <translation>The recording is saved in </translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Btn_ClearMode</source>
        <translation>Clarity</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Btn_CustomMode</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Btn_DefaultCarame</source>
        <translation>Default camera</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Btn_Denoise</source>
        <translation>Video denoising</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Btn_EquilibriumMode</source>
        <translation>Balanced</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Btn_FluencyMode</source>
        <translation>Smoothness</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Btn_ShowSystemTime</source>
        <translation>Show the time</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Btn_VSlip</source>
        <translation>Flip vertically</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_AudioCode</source>
        <translation>Audio codec</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_AudioPlayDevice</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_BitRateTitle</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_Camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_Frame</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_FrameTitle</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_Micro</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_VideoCode</source>
        <translation>Video codec</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_VideoInput</source>
        <translation>Video input</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_VideoMode</source>
        <translation>Video mode</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Lab_Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_Title</source>
        <translation>Remote Settings</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_AEC</source>
        <translation>Echo cancellation</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_AGC</source>
        <translation>Automatic gain</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_ANS</source>
        <translation>Noise suppression</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_AudioReset</source>
        <translation>Reset Audio</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_AudioSet</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_AutoVolumeAdjust</source>
        <translation>Adjust volume automatically</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_Confirm</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_EncoderMode</source>
        <translation>Encoder mode</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_MicroVolume</source>
        <translation>Microphone volume</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_VAD</source>
        <translation>Voice detection</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_VideoReset</source>
        <translation>Reset Video</translation>
    </message>
    <message>
        <source>remoteSystemSetWnd_btn_VideoSet</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>selectRoomWnd_Title</source>
        <translation>Select a Room</translation>
    </message>
    <message>
        <source>selectRoomWnd_btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>selectRoomWnd_btn_Closed</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>selectRoomWnd_btn_Enter</source>
        <translation>Enter</translation>
    </message>
    <message>
        <source>selectRoomWnd_lab_Msg</source>
        <translation>Getting the room list...</translation>
    </message>
    <message>
        <source>selectRoomWnd_lab_SelectRoom</source>
        <translation>Rooms</translation>
    </message>
    <message>
        <source>selectRoomWnd_msg_SelectOneRoom</source>
        <translation>Please select a room.</translation>
    </message>
    <message>
        <source>selectRoomWnd_msg_notHaveRoom</source>
        <translation>You have no rooms.</translation>
    </message>
    <message>
        <source>selectRoomWnd_msg_requestRoomList</source>
        <translation>Getting the room list...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_Title_Reconnect</source>
        <translation>Reconnecting</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_Landed_Title</source>
        <translation>The meeting did not resume as it was.</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_Landed_OtherRoom</source>
        <translation>The server let you back into the meeting room %1, not into %2.</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_Landed_OtherName</source>
        <translation>You are back in the meeting as %1, not as %2.</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_btn_Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_lab_Explain</source>
        <translation>This room needs a password.</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_lab_Msg</source>
        <translation>The password was not accepted. Please try again.</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_lab_RoomPsd</source>
        <translation>Room password</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_lab_State</source>
        <translation>Entering the meeting...</translation>
    </message>
    <message>
        <source>statusbarView_RoomInfo_Title</source>
        <translation>Meeting Information</translation>
    </message>
    <message>
        <source>statusbarView_disable_Camera</source>
        <translation>Turn Camera Off</translation>
    </message>
    <message>
        <source>statusbarView_enable_Camera</source>
        <translation>Turn Camera On</translation>
    </message>
    <message>
        <source>statusbarView_lab_OnlineCount</source>
        <translation>Online:</translation>
    </message>
    <message>
        <source>statusbarView_lab_Role</source>
        <translation>Role:</translation>
    </message>
    <message>
        <source>statusbarView_lab_RoomID</source>
        <translation>Room ID:</translation>
    </message>
    <message>
        <source>statusbarView_lab_RoomName</source>
        <translation>Room:</translation>
    </message>
    <message>
        <source>statusbarView_level_Unknown</source>
        <translation>The system's level could not be read: the meeting's own level is shown.</translation>
    </message>
    <message>
        <source>statusbarView_netState_Head</source>
        <translation>Network: </translation>
    </message>
    <message>
        <source>statusbarView_role_Attender</source>
        <translation>Attendee</translation>
    </message>
    <message>
        <source>statusbarView_role_Chair</source>
        <translation>Chair</translation>
    </message>
    <message>
        <source>statusbarView_role_Listener</source>
        <translation>Listener</translation>
    </message>
    <message>
        <source>systemLayoutSetWnd_Title</source>
        <translation>Layout Settings</translation>
    </message>
    <message>
        <source>systemSetWnd_Title</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_NoMicrophone</source>
        <translation>No microphone</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_NoSpeaker</source>
        <translation>No speaker</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_NoCamera</source>
        <translation>No camera</translation>
    </message>
    <message>
        <source>systemSetWnd_btn_Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>systemSetWnd_btn_RunWithSystem</source>
        <translation>Start when I log in</translation>
    </message>
    <message>
        <source>systemSetWnd_btn_Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>systemSetWnd_btn_SoundSet</source>
        <translation>Sound Settings</translation>
    </message>
    <message>
        <source>systemSetWnd_btn_Sure</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_Camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_Micro</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_Normal</source>
        <translation>General</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_Volume</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>systembarView_netState_Error</source>
        <translation>The network is down. Reconnecting...</translation>
    </message>
    <message>
        <source>systempSetWnd_msg_LaunchHelperInfoNotFound</source>
        <translation>The start-up helper is incomplete.</translation>
    </message>
    <message>
        <source>systempSetWnd_msg_LaunchHelperNotFound</source>
        <translation>The start-up helper is missing.</translation>
    </message>
    <message>
        <source>systempSetWnd_msg_RegLaunchHelperFail</source>
        <translation>Could not register the start-up helper.</translation>
    </message>
    <message>
        <source>systempSetWnd_msg_SetLaunchHelperFail</source>
        <translation>Could not change start-up at login.</translation>
    </message>
    <message>
        <source>updateMsg_CanUpdateClient</source>
        <translation>Version %1 is available.
%2</translation>
    </message>
    <message>
        <source>updateMsg_DownloadClientFromWeb</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>updateMsg_DownloadFromAppStore</source>
        <translation>Get the Update</translation>
    </message>
    <message>
        <source>updateMsg_MustUpdateClient</source>
        <translation>Version %1 is required to continue.
%2</translation>
    </message>
    <message>
        <source>updateMsg_UpdateLater</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>versionUpdate</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>videoAreaView_menu_BroadAudio</source>
        <translation>Broadcast Audio</translation>
    </message>
    <message>
        <source>videoAreaView_menu_BroadAudioAndVideo</source>
        <translation>Broadcast Audio and Video</translation>
    </message>
    <message>
        <source>videoAreaView_menu_BroadVideo</source>
        <translation>Broadcast Video</translation>
    </message>
    <message>
        <source>videoAreaView_menu_FullScreen</source>
        <translation>Full Screen</translation>
    </message>
    <message>
        <source>videoAreaView_menu_FullScreen_Exit</source>
        <translation>Exit Full Screen</translation>
    </message>
    <message>
        <source>videoAreaView_menu_RecvVideo</source>
        <translation>Receive Video</translation>
    </message>
    <message>
        <source>videoAreaView_menu_ShowUserInfo</source>
        <translation>Show Participant</translation>
    </message>
    <message>
        <source>videoAreaView_menu_ShowVideoInfo</source>
        <translation>Video Details</translation>
    </message>
    <message>
        <source>videoAreaView_menu_SplitScreen</source>
        <translation>Split Screen</translation>
    </message>
    <message>
        <source>vncView_ScaleMenu_100</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>vncView_ScaleMenu_150</source>
        <translation>150%</translation>
    </message>
    <message>
        <source>vncView_ScaleMenu_200</source>
        <translation>200%</translation>
    </message>
    <message>
        <source>vncView_ScaleMenu_25</source>
        <translation>25%</translation>
    </message>
    <message>
        <source>vncView_ScaleMenu_50</source>
        <translation>50%</translation>
    </message>
    <message>
        <source>vncView_ScaleMenu_75</source>
        <translation>75%</translation>
    </message>
    <message>
        <source>vncView_ScaleMenu_Auto</source>
        <translation>Fit to Window</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Arrow</source>
        <translation>Arrow</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Color</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_StrokeColor</source>
        <translation>Line color</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_FillColor</source>
        <translation>Fill color</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Ellipse</source>
        <translation>Ellipse</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Eraser</source>
        <translation>Eraser</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Font</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Highlighter</source>
        <translation>Highlighter</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Mode</source>
        <translation>Line Style</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Picture</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Rect</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_RoundRect</source>
        <translation>Rounded Rectangle</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Straight</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Stylus</source>
        <translation>Pen</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>whiteBoardMarkTool_Title</source>
        <translation>Annotation Tools</translation>
    </message>
    <message>
        <source>whiteBoardView_Mark</source>
        <translation>Annotate</translation>
    </message>
    <message>
        <source>whiteBoardView_Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>whiteBoardView_SavePanel_AllFiles</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>whiteBoardView_SavePanel_Message</source>
        <translation>Choose the path to save the document</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_100</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_150</source>
        <translation>150%</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_200</source>
        <translation>200%</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_25</source>
        <translation>25%</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_400</source>
        <translation>400%</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_50</source>
        <translation>50%</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_75</source>
        <translation>75%</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_AutoSize</source>
        <translation>Fit Page</translation>
    </message>
    <message>
        <source>whiteBoardView_ScaleMenu_AutoWidth</source>
        <translation>Fit Width</translation>
    </message>
    <message>
        <source>chatView_chatMsg_SendFailed</source>
        <translation>(not sent)</translation>
    </message>
    <message>
        <source>meetingUserView_Msg_SaveFailed</source>
        <translation>The information could not be saved.</translation>
    </message>
    <message>
        <source>progess</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>uploading</source>
        <translation>Uploading</translation>
    </message>
    <message>
        <source>uploadFail</source>
        <translation>Upload failed</translation>
    </message>
    <message>
        <source>waitForConvert</source>
        <translation>Waiting for conversion</translation>
    </message>
    <message>
        <source>docConvert</source>
        <translation>Converting</translation>
    </message>
    <message>
        <source>convertCompleted</source>
        <translation>Conversion completed</translation>
    </message>
    <message>
        <source>convertFail</source>
        <translation>Conversion failed</translation>
    </message>
    <message>
        <source>downloadFile</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>downloadError</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>downloadDone</source>
        <translation>Download completed</translation>
    </message>
    <message>
        <source>wbDoc</source>
        <translation>Whiteboard documents</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>DeleteDoc</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Custom_Error_1</source>
        <translation>The connection to the server was closed. Please log in again.</translation>
    </message>
    <message>
        <source>Custom_Error_2</source>
        <translation>Could not connect to the server. Please check the server address and the network.</translation>
    </message>
    <message>
        <source>Custom_Error_5</source>
        <translation>Could not check for a newer version: no server address.</translation>
    </message>
    <message>
        <source>DisplayServerAddress</source>
        <translation>1</translation>
    </message>
    <message>
        <source>Protocol_Error_8193</source>
        <translation>The user name or the password is wrong.</translation>
    </message>
    <message>
        <source>Protocol_Error_8194</source>
        <translation>This user does not exist.</translation>
    </message>
    <message>
        <source>Protocol_Error_8453</source>
        <translation>The room password is wrong.</translation>
    </message>
    <message>
        <source>Common_Error_Unknown</source>
        <translation>The operation failed (error %1). Please try again later.</translation>
    </message>
    <message>
        <source>Protocol_Error_4097</source>
        <translation>Could not connect to the media server. Audio and video are not available.</translation>
    </message>
    <message>
        <source>Protocol_Error_4098</source>
        <translation>Could not connect to part of the meeting's services (audio, video or files).</translation>
    </message>
    <message>
        <source>Protocol_Error_4099</source>
        <translation>The connection to the server was closed. Please try again.</translation>
    </message>
    <message>
        <source>Protocol_Error_4100</source>
        <translation>The server did not answer in time. Please check the network and try again.</translation>
    </message>
    <message>
        <source>Protocol_Error_8195</source>
        <translation>The server could not understand the request.</translation>
    </message>
    <message>
        <source>Protocol_Error_8450</source>
        <translation>This room does not exist.</translation>
    </message>
    <message>
        <source>Protocol_Error_8451</source>
        <translation>You are not logged in. Please log in again.</translation>
    </message>
    <message>
        <source>Protocol_Error_8452</source>
        <translation>The admission to the room is not valid. Please enter the room again.</translation>
    </message>
    <message>
        <source>Protocol_Error_8454</source>
        <translation>No server is available for this room. Please try again later.</translation>
    </message>
    <message>
        <source>Protocol_Error_8457</source>
        <translation>This room needs a password.</translation>
    </message>
    <message>
        <source>Protocol_Error_8470</source>
        <translation>The room is full.</translation>
    </message>
    <message>
        <source>Protocol_Error_8471</source>
        <translation>The server could not admit you to the room. Please try again later.</translation>
    </message>
    <message>
        <source>launchLink_msg_Unreadable</source>
        <translation>The meeting link could not be read. Please check the link and try again.</translation>
    </message>
    <message>
        <source>userDefaults_msg_KeptAside</source>
        <translation>Your settings could not be read and start from their defaults. The old file was kept as %1.</translation>
    </message>
    <message>
        <source>userDefaults_msg_LeftInPlace</source>
        <translation>Your settings could not be read and start from their defaults. The file %1 could not be set aside and is left as it is; changes to your settings are not saved until it is moved.</translation>
    </message>
    <message>
        <source>RenameNameRefused</source>
        <translation>This name cannot be used: it must not contain “/” and must fit the file list.</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_1</source>
        <translation>Preparing...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_2</source>
        <translation>Connecting to the room server...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_3</source>
        <translation>Logging in to the room...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_4</source>
        <translation>The room is locked: waiting for the chair to let you in...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_5</source>
        <translation>Loading the room's information...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_6</source>
        <translation>Starting the audio devices...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_7</source>
        <translation>Starting the video devices...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_8</source>
        <translation>Joining the meeting...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_9</source>
        <translation>Entering the group room...</translation>
    </message>
    <message>
        <source>startupMeetingRoomWnd_StartupState_10</source>
        <translation>Returning to the main room...</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>Privacy Policy</translation>
    </message>
    <message>
        <source>ElectronicVoting</source>
        <translation>Poll</translation>
    </message>
    <message>
        <source>picturewrongfromat</source>
        <translation>This picture format is not supported.</translation>
    </message>
    <message>
        <source>statusbarView_netState_Tip0</source>
        <translation>No network</translation>
    </message>
    <message>
        <source>statusbarView_netState_Tip1</source>
        <translation>Very poor</translation>
    </message>
    <message>
        <source>statusbarView_netState_Tip2</source>
        <translation>Poor</translation>
    </message>
    <message>
        <source>statusbarView_netState_Tip3</source>
        <translation>Fair</translation>
    </message>
    <message>
        <source>statusbarView_netState_Tip4</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>statusbarView_netState_Tip5</source>
        <translation>Excellent</translation>
    </message>
    <message>
        <source>VoteTopic</source>
        <translation>Topic:</translation>
    </message>
    <message>
        <source>VoteDescription</source>
        <translation>Description:</translation>
    </message>
    <message>
        <source>VoteMethod</source>
        <translation>Voting method:</translation>
    </message>
    <message>
        <source>VoteUserCount</source>
        <translation>Voters:</translation>
    </message>
    <message>
        <source>VoteDuraTime</source>
        <translation>Duration:</translation>
    </message>
    <message>
        <source>RegisteredVote</source>
        <translation>Named voting</translation>
    </message>
    <message>
        <source>NotRegisteredVote</source>
        <translation>Anonymous voting</translation>
    </message>
    <message>
        <source>Voting</source>
        <translation>Vote</translation>
    </message>
    <message>
        <source>AbstainVoting</source>
        <translation>Abstain</translation>
    </message>
    <message>
        <source>StopVoting</source>
        <translation>Stop poll</translation>
    </message>
    <message>
        <source>ExportVoteResult</source>
        <translation>Export results</translation>
    </message>
    <message>
        <source>UserCount</source>
        <translation>%1 asked, %2 voted, %3 abstained</translation>
    </message>
    <message>
        <source>DuraTime</source>
        <translation>%1 min, %2 s left</translation>
    </message>
    <message>
        <source>VoteResult</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>CreateResultDocumentsError</source>
        <translation>The folder for the results could not be created.</translation>
    </message>
    <message>
        <source>CreateResultFileError</source>
        <translation>The results file could not be created.</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Saving failed.</translation>
    </message>
    <message>
        <source>SaveVoteResultHint</source>
        <translation>The results were saved in %1</translation>
    </message>
    <message>
        <source>PleaseSelectUsers</source>
        <translation>Choose the voters</translation>
    </message>
    <message>
        <source>AllUsers</source>
        <translation>All participants</translation>
    </message>
    <message>
        <source>SetDuraTime</source>
        <translation>Duration:</translation>
    </message>
    <message>
        <source>Seconds</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>OnlySpeakerCanVote</source>
        <translation>Only the presenter can start a poll.</translation>
    </message>
    <message>
        <source>TimeLimitHint</source>
        <translation>The duration must be from 1 to 99 minutes.</translation>
    </message>
    <message>
        <source>SelectUsers</source>
        <translation>Choose voters</translation>
    </message>
    <message>
        <source>VoteTopicPlaceholder</source>
        <translation>Topic (up to 100 characters)</translation>
    </message>
    <message>
        <source>VoteDescriptionPlaceholder</source>
        <translation>Description (up to 100 characters)</translation>
    </message>
    <message>
        <source>StartVoting</source>
        <translation>Start poll</translation>
    </message>
    <message>
        <source>TopicEmptyHint</source>
        <translation>Please enter a topic.</translation>
    </message>
    <message>
        <source>DescEmptyHint</source>
        <translation>Please enter a description.</translation>
    </message>
    <message>
        <source>SubTopicEmptyHint</source>
        <translation>Please enter every question.</translation>
    </message>
    <message>
        <source>ItemEmptyHint</source>
        <translation>Please fill in every option.</translation>
    </message>
    <message>
        <source>VoteItemPlaceholder</source>
        <translation>Option</translation>
    </message>
    <message>
        <source>VoteSubTopicPlaceholder</source>
        <translation>Question (up to 100 characters)</translation>
    </message>
    <message>
        <source>RadioSelection</source>
        <translation>Single choice</translation>
    </message>
    <message>
        <source>MultipleSelection</source>
        <translation>Multiple choice</translation>
    </message>
    <message>
        <source>MultipleSelectionSuffix</source>
        <translation> (multiple choice)</translation>
    </message>
    <message>
        <source>AddItem</source>
        <translation>Add option</translation>
    </message>
    <message>
        <source>BroadcastmaxVotingNumber</source>
        <translation>At most 5 polls can be open at the same time.</translation>
    </message>
    <message>
        <source>systemSetWnd_msg_NoSoundSettings</source>
        <translation>No sound settings program was found. Install pavucontrol or your desktop&apos;s sound settings.</translation>
    </message>
    <message>
        <source>systemSetWnd_lab_Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>docUploadFile</source>
        <translation>Upload File…</translation>
    </message>
    <message>
        <source>docDownloadFile</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>docUploadDone</source>
        <translation>Upload completed</translation>
    </message>
    <message>
        <source>docReasonUnreadable</source>
        <translation>the file cannot be read or is empty</translation>
    </message>
    <message>
        <source>docReasonTooLarge</source>
        <translation>the file is larger than 4 GB</translation>
    </message>
    <message>
        <source>docReasonNoFolder</source>
        <translation>the room has no document folder</translation>
    </message>
    <message>
        <source>docReasonRefused</source>
        <translation>the room's file server did not take the request</translation>
    </message>
    <message>
        <source>docReasonLocalFolder</source>
        <translation>the download folder cannot be written</translation>
    </message>
    <message>
        <source>docReasonBroke</source>
        <translation>the transfer broke off</translation>
    </message>
    <message>
        <source>docReasonNoRight</source>
        <translation>Only the chair or the presenter can put files into the room.</translation>
    </message>
    <message>
        <source>docReasonNothingChosen</source>
        <translation>Choose a file in the list first.</translation>
    </message>
</context>
</TS>
